/*
 * Implements the update host by looking each answer up afresh through a weak reference to the
 * application: every query locks it, fetches the state it needs, and falls back to a neutral
 * answer (the default setting, empty text, zero, false) when the application or that state is
 * gone. Window checks run on the loop's thread through post_and_wait. Blocking work goes to the
 * application's pool when there is one, with a promise-backed job carrying the result back to the
 * waiting caller.
 */
#include "shell/updates/app/app_host.h"

#include <future>

#include "service/rooms.h"
#include "service/service.h"
#include "shell/runtime/blocking_pool.h"
#include "shell/webview/native_host.h"
#include "shell/window/window.h"

namespace nurvo::updates {
namespace {

// An expired application or missing Rooms state gives null, which each caller below turns into its
// fallback answer.
std::shared_ptr<service::Rooms> service_of(const std::weak_ptr<app::App>& weak) {
    const std::shared_ptr<app::App> app = weak.lock();
    return app ? app->state<service::Rooms>() : nullptr;
}

// Runs a body on a pool thread and hands its result (or the pool's reason) to a promise.
class BlockingJob final : public runtime::Job {
  public:
    explicit BlockingJob(std::function<Result<void>()> body) : body_(std::move(body)) {}
    std::future<Result<void>> result() { return promise_.get_future(); }

    void run() override {
        promise_.set_value(body_());
        answered_ = true;
    }
    // When the pool abandons a job that has not answered, the promise gets the pool's reason as a
    // failure, so the future that run_blocking waits on still completes. The answered_ check keeps
    // a second set_value off an already satisfied promise, which std::promise rejects with an
    // exception.
    void abandon(std::string_view why) override {
        if (!answered_) {
            promise_.set_value(fail(std::string(why)));
        }
    }

  private:
    std::function<Result<void>()> body_;
    std::promise<Result<void>> promise_;
    bool answered_ = false;
};

}  // namespace

AppUpdateHost::AppUpdateHost(std::weak_ptr<app::App> app, std::filesystem::path data_dir,
                             std::function<bool()> stop_requested)
    : app_(std::move(app)),
      data_dir_(std::move(data_dir)),
      stop_requested_(std::move(stop_requested)) {}

bool AppUpdateHost::automatic() {
    const auto service = service_of(app_);
    // With the service gone, a default-constructed UpdateConfig decides whether updates are
    // automatic.
    return service ? service->settings.copy().updates.automatic : config::UpdateConfig{}.automatic;
}

std::string AppUpdateHost::state_word() {
    const auto service = service_of(app_);
    return service ? std::string(service->recorder.state_word()) : std::string();
}

std::uint64_t AppUpdateHost::exports_running() {
    const auto service = service_of(app_);
    return service ? service->exports.running() : 0;
}

// The caller's own stop is checked first, so an exit request wins even while the service is still
// reachable; with no service the answer is false.
bool AppUpdateHost::stopping() {
    if (stop_requested_ && stop_requested_()) {
        return true;
    }
    const auto service = service_of(app_);
    return service && service->service->stopping();
}

bool AppUpdateHost::window_shown() {
    const std::shared_ptr<app::App> app = app_.lock();
    const auto windows = app ? app->state<window::Windows>() : nullptr;
    if (!windows || !windows->host) {
        return false;
    }
    // Windows live on the loop's thread; an ended loop has none.
    bool shown = false;
    // The post's result is dropped, so a loop that has ended leaves shown at false, as do a
    // missing main window and a failed visibility query.
    std::ignore = app->post_and_wait([&] {
        const std::shared_ptr<window::Window> main = windows->host->find(window::main_window_label);
        const Result<bool> visible = main ? main->is_visible() : Result<bool>(false);
        shown = visible && *visible;
    });
    return shown;
}

void AppUpdateHost::emit(const std::string& payload) {
    const std::shared_ptr<app::App> app = app_.lock();
    if (const auto host = app ? app->state<webview::WebViewHost>() : nullptr) {
        std::ignore = host->emit(update_event, payload);
    }
}

std::optional<std::filesystem::path> AppUpdateHost::data_dir() {
    return data_dir_;
}

Result<void> AppUpdateHost::run_blocking(std::function<Result<void>()> body) {
    const std::shared_ptr<app::App> app = app_.lock();
    const auto pool = app ? app->state<runtime::BlockingPool>() : nullptr;
    if (!pool) {
        return body();  // no pool (no window in this build): this thread blocks instead
    }
    auto job = std::make_unique<BlockingJob>(std::move(body));
    // The future is taken before submit because the job is moved away. get() then blocks until the
    // body runs or the job is abandoned.
    std::future<Result<void>> result = job->result();
    pool->submit(std::move(job));
    return result.get();
}

}  // namespace nurvo::updates
