"""The running program's pipe (its Unix socket under XDG_RUNTIME_DIR/nurvo), spoken to directly:
one JSON request a line, one JSON answer a line. For requests the command line does not offer
(set_settings with a whole settings object) and for tests that must see the pipe's own answer.

    answer = request(runtime_dir, {"cmd": "get_settings"})
    answer = change_settings(runtime_dir, {("storage", "clips_dir"): folder})
"""
import json
import os
import socket


def socket_path(runtime_dir):
    """The path of the running program's socket, or None when there is not exactly one."""
    folder = os.path.join(runtime_dir, "nurvo")
    try:
        names = [n for n in os.listdir(folder) if n.endswith(".sock")]
    except OSError:
        return None
    return os.path.join(folder, names[0]) if len(names) == 1 else None


def request(runtime_dir, message, timeout=30):
    """One request over the program's socket; the parsed answer (an error answer when no single
    socket is there)."""
    path = socket_path(runtime_dir)
    if path is None:
        return {"kind": "error", "message": f"no single socket in {runtime_dir}/nurvo"}
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as conn:
        conn.settimeout(timeout)
        conn.connect(path)
        conn.sendall((json.dumps(message) + "\n").encode())
        answer = b""
        while not answer.endswith(b"\n"):
            chunk = conn.recv(65536)
            if not chunk:
                break
            answer += chunk
    return json.loads(answer or b"{}")


def change_settings(runtime_dir, changes):
    """The settings in force with `changes` ({(section, key): value}) applied through the
    set_settings request; its answer."""
    settings = request(runtime_dir, {"cmd": "get_settings"}).get("settings", {})
    for (section, key), value in changes.items():
        settings.setdefault(section, {})[key] = value
    return request(runtime_dir, {"cmd": "set_settings", "settings": settings})
