#include "shell/tray/service_view.h"

#include <utility>

#include "service/capture/recorder.h"
#include "service/daemon.h"
#include "service/service.h"

namespace nurvo::tray {
namespace {

class DaemonService final : public TrayService {
  public:
    explicit DaemonService(std::shared_ptr<service::Daemon> daemon) : daemon_(std::move(daemon)) {}

    ipc::Status status() override { return service::status(*daemon_); }
    std::string state_word() override { return std::string(recorder().state_word()); }
    Result<ipc::ClipEntry> save_clip() override {
        return recorder().save_clip(std::nullopt, false);
    }
    Result<std::optional<ipc::ClipEntry>> toggle_recording() override {
        return recorder().toggle_recording();
    }
    void pause_buffer() override { recorder().pause_buffer(); }
    void resume_auto() override { recorder().resume_auto(); }
    std::filesystem::path clips_dir() override { return daemon_->clips_dir(); }
    bool stopping() override { return daemon_->stopping(); }

  private:
    service::capture::Recorder& recorder() { return daemon_->recorder(); }

    std::shared_ptr<service::Daemon> daemon_;
};

}  // namespace

std::shared_ptr<TrayService> daemon_service(std::shared_ptr<service::Daemon> daemon) {
    return std::make_shared<DaemonService>(std::move(daemon));
}

}  // namespace nurvo::tray
