#pragma once
// Platform: everything the recording service and the shell need from the operating system, as
// one interface. The service holds one shared object for its whole life and hands it to its
// threads; every operation may run concurrently with every other one, so all are const.
//
// Failures are texts for logs and users; operations returning lists or optional values give an
// empty list or none instead.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"
#include "core/gpu/encoder_plan.h"
#include "core/records/records.h"
#include "core/support/local_time.h"
#include "core/support/result.h"
#include "media/audio/audio_test_report.h"
#include "media/audio/audio_track.h"
#include "media/desktop/desktop_types.h"
#include "media/hotkeys/hotkey_backend.h"
#include "media/not_available.h"
#include "media/overlay/overlay_notice.h"
#include "media/video/capture_target.h"
#include "media/video/video_source.h"
#include "media/window_handle.h"

namespace nurvo::media {

// What a file dialog picks.
enum class PickKind : unsigned char {
    files,
    folders,
};

class Platform {
  public:
    virtual ~Platform() = default;

    // The platform's fixed name: "windows" (the Linux stand-in: "linux").
    virtual std::string_view name() const = 0;
    // The graphics adapters in the system's order.
    virtual std::vector<gpu::GpuAdapter> gpu_adapters() const = 0;
    // Whether `adapter` offers a hardware H.264 encoder.
    virtual gpu::VendorProbe probe_vendor_encoder(const gpu::GpuAdapter& adapter) const = 0;
    // Whether any hardware H.264 encoder exists.
    virtual bool has_hardware_encoder() const = 0;
    // A video source, built but not started.
    virtual Result<std::unique_ptr<video::VideoSource>> create_video_source(
        const gpu::EncoderPlan& plan, const video::CaptureTarget& target,
        config::CaptureBackend backend) const = 0;
    // The audio tracks the settings ask for, built but not started; may be empty.
    virtual std::vector<std::unique_ptr<audio::AudioTrack>> create_audio_tracks(
        const config::AudioConfig& audio) const = 0;
    // The active recording endpoints; empty on failure.
    virtual std::vector<records::AudioDevice> audio_devices() const = 0;
    // Records the configured sources for `seconds` and reports their levels; blocks that long.
    virtual Result<audio::AudioTestReport> audio_test(
        const config::AudioConfig& audio, float seconds,
        const std::optional<std::filesystem::path>& wav_path) const = 0;
    // A new hotkey backend with no thread yet.
    virtual std::unique_ptr<hotkeys::HotkeyBackend> hotkey_backend() const = 0;
    // Microseconds of the monotonic capture clock, the time base of every packet.
    virtual std::uint64_t now_micros() const = 0;
    // The local wall-clock time.
    virtual LocalTime local_time() const = 0;
    // Full executable path of the foreground window's process.
    virtual std::optional<std::string> foreground_exe() const = 0;
    // The desktop's top-level windows; an empty snapshot on failure.
    virtual desktop::WindowSnapshot top_windows() const = 0;
    // The monitors; those that cannot be read are left out.
    virtual std::vector<records::MonitorInfo> monitors() const = 0;
    // Writes the start-at-login command, or removes it when none is given.
    virtual Result<void> set_autostart(const std::optional<std::string>& command_line) const = 0;
    // The stored start-at-login command.
    virtual std::optional<std::string> autostart_command() const = 0;
    // The body of an HTTPS GET, at most `max_body_bytes` long.
    virtual Result<std::vector<std::uint8_t>> http_get(std::string_view url,
                                                       std::size_t max_body_bytes) const = 0;
    // The data folder (not created here).
    virtual std::filesystem::path data_dir() const = 0;
    // The default clips folder (not created here).
    virtual std::filesystem::path default_clips_dir() const = 0;
    // Whether `folder` may hold the clips.
    virtual desktop::FolderCheck check_folder(const std::filesystem::path& folder) const = 0;
    // Moves a file to the recycle bin (shell call).
    virtual Result<void> move_to_recycle_bin(const std::filesystem::path& file) const = 0;
    // Opens a file with its default application (shell call).
    virtual Result<void> open_file(const std::filesystem::path& file) const = 0;
    // Shows a file selected in its folder (shell call).
    virtual Result<void> reveal_in_folder(const std::filesystem::path& file) const = 0;
    // Puts files on the clipboard as a copy (shell call; an empty list succeeds at once).
    virtual Result<void> copy_file_to_clipboard(
        const std::vector<std::filesystem::path>& files) const = 0;
    // Shows a notice and returns when it has closed; never fails to the caller.
    virtual void show_notice(const overlay::OverlayNotice& notice) const = 0;
    // Drags a file out of the window until it is dropped or cancelled. Runs on the caller's
    // thread, which must run the user interface's message loop.
    virtual Result<void> drag_file(std::optional<WindowHandle> owner,
                                   const std::filesystem::path& file) const = 0;
    // A modal open dialog; an empty list when cancelled (shell call).
    virtual Result<std::vector<std::filesystem::path>> pick_paths(std::optional<WindowHandle> owner,
                                                                  PickKind kind,
                                                                  std::string_view title) const = 0;
    // A modal save dialog opened in `folder` (the system's choice when empty); none when
    // cancelled (shell call).
    virtual Result<std::optional<std::filesystem::path>> pick_save_path(
        std::optional<WindowHandle> owner, std::string_view title,
        std::string_view suggested_file_name, const std::filesystem::path& folder) const = 0;

  protected:
    Platform() = default;
    Platform(const Platform&) = default;
    Platform& operator=(const Platform&) = default;
    Platform(Platform&&) noexcept = default;
    Platform& operator=(Platform&&) noexcept = default;
};

}  // namespace nurvo::media
