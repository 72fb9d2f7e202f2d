/*
 * Adapts the service's rooms to the tray's TrayService interface: one private class holds the
 * Rooms by value and forwards each call to the recorder, the library or the service object inside
 * it. service_view returns it behind a shared pointer, so the rooms stay alive as long as the tray
 * holds that pointer.
 */
#include "shell/tray/service_view.h"

#include <utility>

namespace nurvo::tray {
namespace {

class RoomsService final : public TrayService {
  public:
    explicit RoomsService(service::Rooms rooms) : rooms_(std::move(rooms)) {}

    ipc::Status status() override { return rooms_.service->status(); }
    std::string state_word() override { return std::string(rooms_.recorder.state_word()); }
    Result<ipc::ClipEntry> save_clip() override {
        return rooms_.recorder.save_clip(std::nullopt, false);
    }
    Result<std::optional<ipc::ClipEntry>> toggle_recording() override {
        Result<service::capture::RecordingToggle> toggled = rooms_.recorder.toggle_recording();
        // A failure passes its error on; a success keeps only the saved entry, which is empty when
        // the toggle started a recording.
        if (!toggled) {
            return fail(std::move(toggled.error()));
        }
        return std::move(toggled->saved);
    }
    void pause_buffer() override { rooms_.recorder.pause_buffer(); }
    void resume_auto() override { rooms_.recorder.resume_auto(); }
    std::filesystem::path clips_dir() override { return rooms_.library.clips_dir(); }
    bool stopping() override { return rooms_.service->stopping(); }

  private:
    service::Rooms rooms_;
};

}  // namespace

std::shared_ptr<TrayService> service_view(service::Rooms rooms) {
    return std::make_shared<RoomsService>(std::move(rooms));
}

}  // namespace nurvo::tray
