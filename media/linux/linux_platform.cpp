/*
 * Carries out the platform interface on Linux by handing each call to X11, PulseAudio, libcurl,
 * XDG, trash and GTK helpers. X11 queries share one display connection held in a Desktop record,
 * along with a cache of image paths and the clipboard owner, which must stay alive for as long as
 * it publishes files. Shell actions go through shell_call, while file dialogs and dragging go
 * through whatever UI runner set_ui_thread last stored, under a mutex. The constructor routes
 * libav's log output into the program's log for the whole process.
 */
#include "media/linux/linux_platform.h"

#include <fstream>
#include <iterator>

#include "core/support/build_flavour.h"
#include "media/audio/audio_test.h"
#include "media/audio/capture_track.h"
#include "media/audio/track_layout.h"
#include "media/desktop/desktop_texts.h"
#include "media/desktop/image_path_cache.h"
#include "media/desktop/monitor_geometry.h"
#include "media/desktop/save_name.h"
#include "media/desktop/take_snapshot.h"
#include "media/hotkeys/threaded_hotkey_backend.h"
#include "media/linux/audio/linux_track_backend.h"
#include "media/linux/audio/pulse_device_list.h"
#include "media/linux/autostart_entry.h"
#include "media/linux/clock.h"
#include "media/linux/desktop/clipboard_owner.h"
#include "media/linux/desktop/reveal.h"
#include "media/linux/desktop/trash.h"
#include "media/linux/desktop/xdg_open.h"
#include "media/linux/gtk/ui_call.h"
#include "media/linux/hotkeys/x11_key_grabber.h"
#include "media/linux/https_client.h"
#include "media/linux/libav_log.h"
#include "media/linux/overlay/x11_notice_desktop.h"
#include "media/linux/process_path.h"
#include "media/linux/system_folder_facts.h"
#include "media/linux/video/linux_video_source.h"
#include "media/linux/video/x264_encoder.h"
#include "media/linux/x11/monitors.h"
#include "media/linux/x11/shared_display.h"
#include "media/linux/x11/window_system.h"
#include "media/linux/xdg_dirs.h"
#include "media/overlay/notice_engine.h"
#include "media/shell_call.h"

namespace nurvo::media {
namespace {

// Reads the whole file as bytes with no newline translation; it gives nullopt only when the file
// cannot be opened, and an empty file gives an empty string.
std::optional<std::string> read_small_text_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return text;
}

// The dev build flag is passed through, so dev and other builds can resolve different entries;
// nullopt is what the callers below report as having no home folder.
std::optional<std::filesystem::path> current_autostart_file() {
    return xdg::autostart_file(xdg::Environment::current(), build_flavour() == BuildFlavour::dev);
}

}  // namespace

// Kept behind a unique_ptr, so the X11 and clipboard types stay out of the header; const methods
// reach it through desktop_.
struct LinuxPlatform::Desktop {
    x11::SharedDisplay display;
    desktop::ImagePathCache image_paths;
    x11::ClipboardOwner clipboard;
};

// Routing is process-wide and repeat calls change nothing, so creating more than one platform is
// harmless.
LinuxPlatform::LinuxPlatform() : desktop_(std::make_unique<Desktop>()) {
    // The encoders' own messages (libx264's statistics at every close) go to the log file.
    route_libav_log();
}

LinuxPlatform::~LinuxPlatform() = default;

std::string_view LinuxPlatform::name() const {
    return "linux";
}

// No adapters are listed on Linux; encoding support is reported by the two x264 checks below
// instead.
std::vector<gpu::GpuAdapter> LinuxPlatform::gpu_adapters() const {
    return {};
}

// x264 stands in for the hardware encoder: present when this libavcodec has it.
gpu::VendorProbe LinuxPlatform::probe_vendor_encoder(const gpu::GpuAdapter&) const {
    return gpu::VendorProbe{
        libx264_available() ? gpu::VendorProbe::Status::present : gpu::VendorProbe::Status::absent,
        true};
}

bool LinuxPlatform::has_hardware_encoder() const {
    return libx264_available();
}

// Always made; what cannot work shows at start.
Result<std::unique_ptr<video::VideoSource>> LinuxPlatform::create_video_source(
    const gpu::EncoderPlan& plan, const video::CaptureTarget& target,
    config::CaptureBackend backend) const {
    return std::unique_ptr<video::VideoSource>(
        std::make_unique<LinuxVideoSource>(plan, target, backend));
}

std::vector<std::unique_ptr<audio::AudioTrack>> LinuxPlatform::create_audio_tracks(
    const config::AudioConfig& audio) const {
    std::vector<std::unique_ptr<audio::AudioTrack>> tracks;
    const auto backend = make_linux_track_backend();
    // Each track's index is its position in the vector, taken before the push (0, 1, 2 …), and
    // every track shares the same backend.
    for (auto& layout : audio::track_layout(audio)) {
        tracks.push_back(
            std::make_unique<audio::CaptureTrack>(static_cast<std::uint8_t>(tracks.size()),
                                                  std::move(layout), audio.bitrate_kbps, backend));
    }
    return tracks;
}

std::vector<records::AudioDevice> LinuxPlatform::audio_devices() const {
    return pulse_recording_devices();
}

Result<audio::AudioTestReport> LinuxPlatform::audio_test(
    const config::AudioConfig& audio, float seconds,
    const std::optional<std::filesystem::path>& wav_path) const {
    // The track's own backend: the same sources, clock and cycle; a connection failure is the
    // test's error.
    return audio::run_audio_test(*make_linux_track_backend(), audio, seconds, wav_path);
}

std::unique_ptr<hotkeys::HotkeyBackend> LinuxPlatform::hotkey_backend() const {
    return std::make_unique<hotkeys::ThreadedHotkeyBackend>(hotkeys::x11_key_grabber_factory());
}

std::uint64_t LinuxPlatform::now_micros() const {
    return monotonic_micros();
}

LocalTime LinuxPlatform::local_time() const {
    return current_local_time();
}

std::optional<std::string> LinuxPlatform::foreground_exe() const {
    // The lambda runs with the shared connection, and the trailing argument is the value of the
    // lambda's result type that use can return in its place.
    return desktop_->display.use(
        [](x11::Connection& connection) -> std::optional<std::string> {
            x11::XWindowSystem windows(connection);
            const std::optional<WindowHandle> foreground = windows.foreground();
            // With no foreground window, or a window whose process is unknown (0), the result is
            // nullopt rather than a path.
            const std::uint32_t process = foreground ? windows.process_of(*foreground) : 0;
            return process != 0 ? xdg::process_image_path(process) : std::nullopt;
        },
        std::optional<std::string>());
}

desktop::WindowSnapshot LinuxPlatform::top_windows() const {
    return desktop_->display.use(
        [&](x11::Connection& connection) {
            x11::XWindowSystem windows(connection);
            return desktop::take_snapshot(windows, desktop_->image_paths);
        },
        desktop::WindowSnapshot());
}

std::vector<records::MonitorInfo> LinuxPlatform::monitors() const {
    return desktop_->display.use(
        [](x11::Connection& connection) {
            std::vector<records::MonitorInfo> infos;
            for (const video::ListedMonitor& listed : video::list_monitors(connection, true)) {
                infos.push_back(desktop::monitor_info(listed.monitor, listed.refresh_hz));
            }
            return infos;
        },
        std::vector<records::MonitorInfo>());
}

Result<void> LinuxPlatform::set_autostart(const std::optional<std::string>& command_line) const {
    const std::optional<std::filesystem::path> file = current_autostart_file();
    // Without a resolvable autostart location, nothing is written and the caller gets an error.
    if (!file) {
        return fail("autostart entry: no home folder to keep it in");
    }
    return xdg::write_autostart(*file, product_name(), command_line);
}

std::optional<std::string> LinuxPlatform::autostart_command() const {
    const std::optional<std::filesystem::path> file = current_autostart_file();
    // A missing location reads as no autostart command rather than as an error.
    return file ? xdg::read_autostart(*file) : std::nullopt;
}

Result<std::vector<std::uint8_t>> LinuxPlatform::http_get(std::string_view url,
                                                          std::size_t max_body_bytes) const {
    // The client's defaults apply: the system's certificate store, no localhost redirection and a
    // ten-second stall limit.
    return https::get(url, max_body_bytes);
}

std::filesystem::path LinuxPlatform::data_dir() const {
    return xdg::data_dir(xdg::Environment::current(), product_name());
}

std::filesystem::path LinuxPlatform::default_clips_dir() const {
    const xdg::Environment environment = xdg::Environment::current();
    std::optional<std::string> user_dirs;
    // The user-dirs text is optional: no file, or one that cannot be read, passes nullopt on to
    // default_clips_dir.
    if (auto file = xdg::user_dirs_file(environment)) {
        user_dirs = read_small_text_file(*file);
    }
    return xdg::default_clips_dir(environment, user_dirs, product_name());
}

desktop::FolderCheck LinuxPlatform::check_folder(const std::filesystem::path& folder) const {
    xdg::SystemFolderFacts facts;
    return xdg::check_folder(folder.string(), facts);
}

Result<void> LinuxPlatform::move_to_recycle_bin(const std::filesystem::path& file) const {
    // The path is copied into the lambda, so the lambda holds its own copy whatever thread runs
    // it; the same holds for the two methods below.
    return shell_call([file] { return trash::move_to_trash(file, trash::TrashSetup::current()); });
}

Result<void> LinuxPlatform::open_file(const std::filesystem::path& file) const {
    return shell_call([file] { return xdg::open_file(file); });
}

Result<void> LinuxPlatform::reveal_in_folder(const std::filesystem::path& file) const {
    return shell_call([file] { return xdg::reveal_file(file); });
}

Result<void> LinuxPlatform::copy_file_to_clipboard(
    const std::vector<std::filesystem::path>& files) const {
    // An empty selection succeeds without touching the clipboard.
    if (files.empty()) {
        return {};
    }
    // Captures this because the clipboard owner lives in Desktop, where it outlasts the call and
    // goes on serving the published files.
    return shell_call([this, files] { return desktop_->clipboard.publish(files); });
}

void LinuxPlatform::show_notice(const overlay::OverlayNotice& notice) const {
    // A fresh clock and desktop are made for each notice, and run_notice drives both for that
    // notice alone.
    overlay::SteadyNoticeClock clock;
    overlay::X11NoticeDesktop desktop;
    overlay::run_notice(notice, desktop, clock);
}

void LinuxPlatform::set_ui_thread(UiThreadRunner run) {
    const std::lock_guard lock(ui_mutex_);
    ui_thread_ = std::move(run);
}

UiThreadRunner LinuxPlatform::ui_thread() const {
    // A copy of the runner is returned, so callers use it outside the lock while set_ui_thread may
    // replace the stored one.
    const std::lock_guard lock(ui_mutex_);
    return ui_thread_;
}

Result<void> LinuxPlatform::drag_file(std::optional<WindowHandle> owner,
                                      const std::filesystem::path& file) const {
    // start_drag finishes by calling done, which delivers the drag's outcome as this method's
    // result through ui_call.
    return gtk_ui::ui_call<void>(ui_thread(), [owner, file](auto done) {
        gtk_ui::start_drag(owner, file, std::move(done));
    });
}

Result<std::vector<std::filesystem::path>> LinuxPlatform::pick_paths(
    std::optional<WindowHandle> owner, PickKind kind, std::string_view title) const {
    using Paths = std::vector<std::filesystem::path>;
    return gtk_ui::ui_call<Paths>(
        ui_thread(), [owner, kind, title = std::string(title)](auto done) {
            gtk_ui::start_open_dialog(owner, kind, title, [done = std::move(done)](Paths paths) {
                done(std::move(paths));
            });
        });
}

Result<std::optional<std::filesystem::path>> LinuxPlatform::pick_save_path(
    std::optional<WindowHandle> owner, std::string_view title, std::string_view suggested_file_name,
    const std::filesystem::path& folder) const {
    using Target = std::optional<std::filesystem::path>;
    return gtk_ui::ui_call<Target>(
        ui_thread(), [owner, title = std::string(title),
                      name = desktop::clean_save_name(suggested_file_name), folder](auto done) {
            gtk_ui::start_save_dialog(
                owner, title, name, folder,
                [done = std::move(done)](Target path) { done(std::move(path)); });
        });
}

}  // namespace nurvo::media
