/*
 * Declares the Linux implementation of the Platform interface as a final class that can be neither
 * copied nor moved. Besides the overrides it adds set_ui_thread, through which the shell hands
 * over the runner for its GTK loop. The X desktop state lives behind the opaque Desktop pointer,
 * so X headers stay out of this header.
 */
#pragma once
// The Platform on Linux: a small stand-in on the system's own facilities, so the whole
// program runs and is tested here.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "media/platform.h"
#include "media/ui_thread.h"

namespace nurvo::media {

class LinuxPlatform final : public Platform {
  public:
    // Defined out of line, where Desktop is a complete type, so desktop_ can be built there.
    LinuxPlatform();
    // Copy and move are deleted; the std::mutex member could not be copied or moved in any case.
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;
    LinuxPlatform(LinuxPlatform&&) = delete;
    LinuxPlatform& operator=(LinuxPlatform&&) = delete;
    // Out of line because destroying the unique_ptr needs the full Desktop definition, which this
    // header only forward-declares.
    ~LinuxPlatform() override;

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

    // The thread of the application window's GTK loop, where the dialogs and the drag run. Lent
    // by the shell at set-up; without it they fail with "needs the application window".
    void set_ui_thread(UiThreadRunner run);

  private:
    // Returns the runner by value, so each caller gets its own copy of what was lent.
    UiThreadRunner ui_thread() const;

    // Mutable so that const members can lock it while they read ui_thread_.
    mutable std::mutex ui_mutex_;
    // Empty until set_ui_thread is called.
    UiThreadRunner ui_thread_;
    // The X connection for desktop facts and the image-path cache of the window listing.
    struct Desktop;
    // Owned solely by this object and freed with it; Desktop is defined only in the source file.
    std::unique_ptr<Desktop> desktop_;
};

}  // namespace nurvo::media
