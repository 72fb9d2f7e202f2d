#pragma once
// The update logic's host inside the running program: the service's settings, state word,
// running exports and stop flag, the window "main", the pages' events, the data folder and the
// blocking-work pool, each looked up in the application when asked.

#include <filesystem>
#include <functional>
#include <memory>

#include "shell/app.h"
#include "shell/updates/logic.h"

namespace nurvo::updates {

class AppUpdateHost final : public UpdateHost {
  public:
    // `stop_requested` adds a stop of its own to the service's stop flag (the background task's
    // signal at exit); none: the service's alone.
    AppUpdateHost(std::weak_ptr<app::App> app, std::filesystem::path data_dir,
                  std::function<bool()> stop_requested = {});

    bool automatic() override;
    std::string state_word() override;
    std::uint64_t exports_running() override;
    bool stopping() override;
    bool window_shown() override;
    void emit(const std::string& payload) override;
    std::optional<std::filesystem::path> data_dir() override;
    Result<void> run_blocking(std::function<Result<void>()> body) override;

  private:
    std::weak_ptr<app::App> app_;
    std::filesystem::path data_dir_;
    std::function<bool()> stop_requested_;
};

}  // namespace nurvo::updates
