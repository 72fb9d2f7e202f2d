#pragma once
// The recording service as the tray uses it: one status record, the state word, the three
// blocking actions, the clips folder and the stop flag.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/support/result.h"
#include "ipc/wire/clip_entry.h"
#include "ipc/wire/status.h"
#include "service/rooms.h"

namespace nurvo::tray {

class TrayService {
  public:
    virtual ~TrayService() = default;
    virtual ipc::Status status() = 0;
    virtual std::string state_word() = 0;
    // With the buffer's own length and without waiting for the keep-after time.
    virtual Result<ipc::ClipEntry> save_clip() = 0;
    // A saved session file's entry, or none (a recording was started, or none was running).
    virtual Result<std::optional<ipc::ClipEntry>> toggle_recording() = 0;
    virtual void pause_buffer() = 0;
    // Buffer mode automatic, then one detection pass at once.
    virtual void resume_auto() = 0;
    virtual std::filesystem::path clips_dir() = 0;
    virtual bool stopping() = 0;

  protected:
    TrayService() = default;
    TrayService(const TrayService&) = default;
    TrayService& operator=(const TrayService&) = default;
};

// The tray's view of the running service, which it keeps alive.
std::shared_ptr<TrayService> service_view(service::Rooms rooms);

}  // namespace nurvo::tray
