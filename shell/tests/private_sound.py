"""A private PulseAudio server for the tests of the real program (scripts/tools/test-pulse, in a
folder of the test's own), by default with a 440 Hz tone playing into its output all along. Stopped by the
pids test-pulse recorded.

    sound = PrivateSound(SOURCE, os.path.join(work, "pulse"))
    sound.start(env, start)   # sets env["PULSE_SERVER"]; start(name, args) runs paplay
    ...
    sound.stop()
"""
import os
import subprocess


class PrivateSound:
    def __init__(self, source_dir, folder, seconds=600):
        self.tool = os.path.join(source_dir, "scripts", "tools", "test-pulse")
        self.folder = folder
        self.seconds = seconds

    def start(self, env, start_process, tone=True):
        """Starts the server, points env at it and, with `tone`, plays the tone through
        `start_process(name, args)`, which must stop that player by its pid."""
        subprocess.run([self.tool, "start", self.folder], check=True)
        env["PULSE_SERVER"] = "unix:" + os.path.join(self.folder, "xdg", "pulse", "native")
        if not tone:
            return
        tone = os.path.join(self.folder, "tone.wav")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        f"sine=frequency=440:sample_rate=48000:duration={self.seconds}",
                        "-af", "volume=-6dB", "-ac", "2", tone], check=True)
        start_process("paplay", ["paplay", "-d", "test_out", tone])

    def stop(self):
        subprocess.run([self.tool, "stop", self.folder])
