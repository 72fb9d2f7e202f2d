/*
 * Implements the platform interface for Windows by handing each request to a Windows-specific
 * module: adapters and hardware encoders, video and audio capture, hotkeys, clocks, windows and
 * monitors, autostart, HTTP, folders, shell actions and dialogs. Most methods are one call; the
 * shell operations and dialogs run inside shell_call, with their arguments captured by value in
 * the lambda. Dialog texts are turned into zero-terminated UTF-16 before they enter that lambda.
 * The image-path cache is the only state kept between calls.
 */
#include "media/win/windows_platform.h"

#include "core/os/win/wide.h"
#include "core/support/build_flavour.h"
#include "media/audio/audio_test.h"
#include "media/audio/capture_track.h"
#include "media/audio/track_layout.h"
#include "media/desktop/save_name.h"
#include "media/desktop/take_snapshot.h"
#include "media/hotkeys/threaded_hotkey_backend.h"
#include "media/overlay/notice_engine.h"
#include "media/shell_call.h"
#include "media/win/audio/wasapi_device_list.h"
#include "media/win/audio/win_track_backend.h"
#include "media/win/autostart.h"
#include "media/win/clock.h"
#include "media/win/desktop_operations.h"
#include "media/win/folder_check.h"
#include "media/win/folders.h"
#include "media/win/hotkeys/win_key_grabber.h"
#include "media/win/http_get.h"
#include "media/win/monitors.h"
#include "media/win/overlay/win_notice_desktop.h"
#include "media/win/video/adapters.h"
#include "media/win/video/h264_transforms.h"
#include "media/win/video/windows_video_source.h"
#include "media/win/window_system.h"

namespace nurvo::media {
namespace {

// A text as the dialogs take it: UTF-16 with a terminating zero.
std::wstring dialog_text(std::string_view utf8) {
    // The explicit terminating zero is kept inside the string's length.
    std::wstring wide = os::win::widen(utf8);
    wide.push_back(L'\0');
    return wide;
}

}  // namespace

std::string_view WindowsPlatform::name() const {
    return "windows";
}

std::vector<gpu::GpuAdapter> WindowsPlatform::gpu_adapters() const {
    std::vector<gpu::GpuAdapter> adapters;
    // Keeps only each adapter's record; the rest of the entry is dropped.
    for (video::AdapterEntry& entry : video::enumerate_adapters()) {
        adapters.push_back(std::move(entry.record));
    }
    return adapters;
}

gpu::VendorProbe WindowsPlatform::probe_vendor_encoder(const gpu::GpuAdapter&) const {
    // Every hardware encoder counts, whichever adapter it belongs to.
    const bool present = video::count_hardware_h264_encoders() >= 1;
    return gpu::VendorProbe{
        present ? gpu::VendorProbe::Status::present : gpu::VendorProbe::Status::absent, true};
}

bool WindowsPlatform::has_hardware_encoder() const {
    // Counts every hardware H.264 encoder, as the vendor probe above does.
    return video::count_hardware_h264_encoders() >= 1;
}

Result<std::unique_ptr<video::VideoSource>> WindowsPlatform::create_video_source(
    const gpu::EncoderPlan& plan, const video::CaptureTarget& target,
    config::CaptureBackend backend) const {
    // Built with the default options: a 10-second start wait, a one-minute report period and no
    // thread witness.
    return std::make_unique<video::WindowsVideoSource>(plan, target, backend);
}

std::vector<std::unique_ptr<audio::AudioTrack>> WindowsPlatform::create_audio_tracks(
    const config::AudioConfig& audio) const {
    std::vector<std::unique_ptr<audio::AudioTrack>> tracks;
    // Made once, before the loop, and passed to each track it builds.
    const auto backend = make_windows_track_backend();
    for (auto& layout : audio::track_layout(audio)) {
        tracks.push_back(
            std::make_unique<audio::CaptureTrack>(static_cast<std::uint8_t>(tracks.size()),
                                                  std::move(layout), audio.bitrate_kbps, backend));
    }
    return tracks;
}

std::vector<records::AudioDevice> WindowsPlatform::audio_devices() const {
    return wasapi_recording_devices();
}

Result<audio::AudioTestReport> WindowsPlatform::audio_test(
    const config::AudioConfig& audio, float seconds,
    const std::optional<std::filesystem::path>& wav_path) const {
    // The track's own backend on the caller's thread: its start-up error is the test's error.
    return audio::run_audio_test(*make_windows_track_backend(), audio, seconds, wav_path);
}

std::unique_ptr<hotkeys::HotkeyBackend> WindowsPlatform::hotkey_backend() const {
    return std::make_unique<hotkeys::ThreadedHotkeyBackend>(hotkeys::win_key_grabber_factory());
}

std::uint64_t WindowsPlatform::now_micros() const {
    // The performance-counter time in microseconds, taken as unsigned.
    return static_cast<std::uint64_t>(audio::qpc_micros());
}

LocalTime WindowsPlatform::local_time() const {
    return win::current_local_time();
}

std::optional<std::string> WindowsPlatform::foreground_exe() const {
    const HWND window = ::GetForegroundWindow();
    if (window == nullptr) {
        return std::nullopt;
    }
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    // A process id of 0 means none was found, so no image path is looked up.
    return process != 0 ? desktop::process_image_path(process) : std::nullopt;
}

desktop::WindowSnapshot WindowsPlatform::top_windows() const {
    // A fresh window system each call; only image_path_cache_ lasts from one snapshot to the next.
    desktop::Win32WindowSystem windows;
    return desktop::take_snapshot(windows, image_path_cache_);
}

std::vector<records::MonitorInfo> WindowsPlatform::monitors() const {
    return win::monitor_infos();
}

Result<void> WindowsPlatform::set_autostart(const std::optional<std::string>& command_line) const {
    // The program's name keys the autostart value, which autostart_command reads back.
    return win::set_run_value(product_name(), command_line);
}

std::optional<std::string> WindowsPlatform::autostart_command() const {
    return win::run_value(product_name());
}

Result<std::vector<std::uint8_t>> WindowsPlatform::http_get(std::string_view url,
                                                            std::size_t max_body_bytes) const {
    return win::http_get(url, max_body_bytes);
}

std::filesystem::path WindowsPlatform::data_dir() const {
    return desktop::data_dir(product_name());
}

std::filesystem::path WindowsPlatform::default_clips_dir() const {
    return desktop::default_clips_dir(product_name());
}

desktop::FolderCheck WindowsPlatform::check_folder(const std::filesystem::path& folder) const {
    desktop::Win32FolderResolver resolver;
    // The folder check takes the path as UTF-8.
    return desktop::check_windows_folder(os::win::narrow(folder.native()), resolver);
}

Result<void> WindowsPlatform::move_to_recycle_bin(const std::filesystem::path& file) const {
    // The lambda holds its own copy of the path for the shell call.
    return shell_call([file] { return desktop::recycle(file); });
}

Result<void> WindowsPlatform::open_file(const std::filesystem::path& file) const {
    return shell_call([file] { return desktop::open(file); });
}

Result<void> WindowsPlatform::reveal_in_folder(const std::filesystem::path& file) const {
    return shell_call([file] { return desktop::reveal(file); });
}

Result<void> WindowsPlatform::copy_file_to_clipboard(
    const std::vector<std::filesystem::path>& files) const {
    // An empty list succeeds without any shell call.
    if (files.empty()) {
        return {};
    }
    return shell_call([files] { return desktop::copy_files(files); });
}

void WindowsPlatform::show_notice(const overlay::OverlayNotice& notice) const {
    // Each notice gets its own clock and desktop, made for this call.
    overlay::SteadyNoticeClock clock;
    overlay::WinNoticeDesktop desktop;
    overlay::run_notice(notice, desktop, clock);
}

Result<void> WindowsPlatform::drag_file(std::optional<WindowHandle> owner,
                                        const std::filesystem::path& file) const {
    return desktop::drag_file(owner, file);
}

Result<std::vector<std::filesystem::path>> WindowsPlatform::pick_paths(
    std::optional<WindowHandle> owner, PickKind kind, std::string_view title) const {
    // The title becomes owned, zero-terminated UTF-16 in the capture, so the lambda holds its own
    // text.
    return shell_call([owner, kind, title = dialog_text(title)] {
        return desktop::open_dialog(owner, kind, title);
    });
}

Result<std::optional<std::filesystem::path>> WindowsPlatform::pick_save_path(
    std::optional<WindowHandle> owner, std::string_view title, std::string_view suggested_file_name,
    const std::filesystem::path& folder) const {
    // The suggested name is cleaned by clean_save_name before it is converted, and an unchosen
    // path comes back as no value.
    return shell_call([owner, title = dialog_text(title),
                       suggested = dialog_text(desktop::clean_save_name(suggested_file_name)),
                       folder] { return desktop::save_dialog(owner, title, suggested, folder); });
}

}  // namespace nurvo::media
