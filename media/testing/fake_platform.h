#pragma once
// A Platform for tests of the service and the shell: every result comes from a script that the
// test sets (and may change at any time), and every call is recorded in order, together with
// the calls on the sources, tracks and hotkey backend it hands out.
//
// Not recorded: name and now_micros, which callers read all the time. The clock stands still
// until the test moves it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media/capture/capture_message.h"
#include "media/platform.h"
#include "media/video/capture_tuning.h"

namespace nurvo::media::testing {

struct PlatformCall {
    std::string operation;  // for example "open_file" or "VideoSource::start"
    std::string arguments;  // the arguments as text, for example a UTF-8 path

    bool operator==(const PlatformCall&) const = default;
};

// A video source or audio track as the script describes it.
struct ScriptedSource {
    std::optional<std::string> start_error;    // start fails with this text
    std::vector<CaptureMessage> messages;      // sent on the service channel once started
    std::string status = "scripted source";    // what describe returns
    std::string name = "Scripted track";       // audio tracks only
    std::optional<std::uint8_t> track_number;  // audio tracks: else the position in the list
    std::chrono::milliseconds start_time{0};   // how long start takes (a real wait)
    // Video only: what newest_capture_us answers (none when unset).
    std::function<std::optional<std::int64_t>()> newest_capture_us;
};

struct PlatformScript {
    std::string name = "fake";  // read once, when the platform is made
    std::vector<gpu::GpuAdapter> gpu_adapters;
    gpu::VendorProbe vendor_probe{gpu::VendorProbe::Status::present, true};
    bool has_hardware_encoder = true;
    std::optional<std::string> create_video_source_error;  // create_video_source fails with it
    ScriptedSource video;
    std::vector<ScriptedSource> audio_tracks;  // numbered 0, 1, … in this order unless set
    std::vector<records::AudioDevice> audio_devices;
    Result<audio::AudioTestReport> audio_test = tl::unexpected(Error{"no audio test scripted"});
    std::map<hotkeys::HotkeyAction, std::string> hotkey_refusals;  // error text per action
    // When set, hotkey_backend hands out what this makes instead of the scripted backend (a
    // platform's real one, or a test's own).
    std::function<std::unique_ptr<hotkeys::HotkeyBackend>()> make_hotkey_backend;
    LocalTime local_time{2027, 2, 3, 9, 5, 7, 42};
    std::optional<std::string> foreground_exe;
    desktop::WindowSnapshot top_windows;
    std::vector<records::MonitorInfo> monitors;
    std::optional<std::string> set_autostart_error;
    std::optional<std::string> autostart_command;  // a successful set_autostart changes it
    // Responses by URL; any other URL fails with "cannot connect to {url}".
    std::map<std::string, Result<std::vector<std::uint8_t>>> http_responses;
    // When set, downloads go through it (a test's real client) instead of http_responses.
    std::function<Result<std::vector<std::uint8_t>>(std::string_view url, std::size_t limit)>
        http_get;
    std::filesystem::path data_dir = "/fake/data/Nurvo";
    std::filesystem::path default_clips_dir = "/fake/videos/Nurvo";
    // Verdicts by folder; any other folder is usable.
    std::map<std::filesystem::path, desktop::FolderCheck> folder_checks;
    std::optional<std::string> desktop_error;  // operations 20 to 23 and 25 fail with it
    // When set, a successful move_to_recycle_bin runs it on the file (to move it somewhere, as
    // the real bin does); the file is left where it is otherwise.
    std::function<void(const std::filesystem::path&)> recycle;
    Result<std::vector<std::filesystem::path>> picked_paths = std::vector<std::filesystem::path>{};
    Result<std::optional<std::filesystem::path>> picked_save_path =
        std::optional<std::filesystem::path>{};
};

class FakePlatform final : public Platform {
  public:
    explicit FakePlatform(PlatformScript script = {});
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;
    FakePlatform(FakePlatform&&) = delete;
    FakePlatform& operator=(FakePlatform&&) = delete;
    ~FakePlatform() override;

    // Changes the script under the platform's lock.
    void change_script(const std::function<void(PlatformScript&)>& change);

    std::vector<PlatformCall> calls() const;
    // The calls of one operation, in order.
    std::vector<PlatformCall> calls_of(std::string_view operation) const;
    std::vector<overlay::OverlayNotice> notices() const;
    // The capture tuning in force at each create_video_source call, in order.
    std::vector<video::CaptureTuning> video_source_tunings() const;

    void set_now_micros(std::uint64_t micros) noexcept;
    void advance_micros(std::uint64_t micros) noexcept;

    // Sends `action` as the running hotkey thread would on a key press. False when no hotkeys
    // are registered or their receiver is gone.
    bool press_hotkey(hotkeys::HotkeyAction action);

    // Sends `message` on the sender of the started video source, or of the started audio track
    // numbered `track`, as the source's own thread would. False when that source is not started
    // (or was stopped) or the receiver is gone.
    bool send_from_video(CaptureMessage message);
    bool send_from_audio(std::uint8_t track, CaptureMessage message);

    std::string_view name() const override;
    std::vector<gpu::GpuAdapter> gpu_adapters() const override;
    gpu::VendorProbe probe_vendor_encoder(const gpu::GpuAdapter& adapter) const override;
    bool has_hardware_encoder() const override;
    Result<std::unique_ptr<video::VideoSource>> create_video_source(
        const gpu::EncoderPlan& plan, const video::CaptureTarget& target,
        config::CaptureBackend backend) const override;
    std::vector<std::unique_ptr<audio::AudioTrack>> create_audio_tracks(
        const config::AudioConfig& audio) const override;
    std::vector<records::AudioDevice> audio_devices() const override;
    Result<audio::AudioTestReport> audio_test(
        const config::AudioConfig& audio, float seconds,
        const std::optional<std::filesystem::path>& wav_path) const override;
    std::unique_ptr<hotkeys::HotkeyBackend> hotkey_backend() const override;
    std::uint64_t now_micros() const override;
    LocalTime local_time() const override;
    std::optional<std::string> foreground_exe() const override;
    desktop::WindowSnapshot top_windows() const override;
    std::vector<records::MonitorInfo> monitors() const override;
    Result<void> set_autostart(const std::optional<std::string>& command_line) const override;
    std::optional<std::string> autostart_command() const override;
    Result<std::vector<std::uint8_t>> http_get(std::string_view url,
                                               std::size_t max_body_bytes) const override;
    std::filesystem::path data_dir() const override;
    std::filesystem::path default_clips_dir() const override;
    desktop::FolderCheck check_folder(const std::filesystem::path& folder) const override;
    Result<void> move_to_recycle_bin(const std::filesystem::path& file) const override;
    Result<void> open_file(const std::filesystem::path& file) const override;
    Result<void> reveal_in_folder(const std::filesystem::path& file) const override;
    Result<void> copy_file_to_clipboard(
        const std::vector<std::filesystem::path>& files) const override;
    void show_notice(const overlay::OverlayNotice& notice) const override;
    Result<void> drag_file(std::optional<WindowHandle> owner,
                           const std::filesystem::path& file) const override;
    Result<std::vector<std::filesystem::path>> pick_paths(std::optional<WindowHandle> owner,
                                                          PickKind kind,
                                                          std::string_view title) const override;
    Result<std::optional<std::filesystem::path>> pick_save_path(
        std::optional<WindowHandle> owner, std::string_view title,
        std::string_view suggested_file_name, const std::filesystem::path& folder) const override;

    // Shared with the objects the platform hands out, which may outlive it.
    struct State;

  private:
    Result<void> desktop_result(std::string_view operation, std::string arguments) const;

    std::shared_ptr<State> state_;
    const std::string name_;
    std::atomic<std::uint64_t> now_micros_{1'000'000};
};

}  // namespace nurvo::media::testing
