#pragma once
// A desktop operation of GTK's loop, called from any thread: started on the loop's thread through
// the runner the shell lent, then waited for until it answers. Called on the loop's own thread,
// it runs the loop itself meanwhile, as a modal dialog does.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/support/result.h"
#include "media/desktop/desktop_texts.h"
#include "media/linux/gtk/desktop_ui.h"
#include "media/ui_thread.h"

namespace nurvo::media::gtk_ui {

template <class T>
class Answer {
  public:
    void give(Result<T> result) {
        {
            const std::lock_guard lock(mutex_);
            result_.emplace(std::move(result));
        }
        given_.notify_all();
    }
    bool ready() {
        const std::lock_guard lock(mutex_);
        return result_.has_value();
    }
    bool wait_for(std::chrono::milliseconds time) {
        std::unique_lock lock(mutex_);
        return given_.wait_for(lock, time, [&] { return result_.has_value(); });
    }
    Result<T> take() {
        const std::lock_guard lock(mutex_);
        return std::move(*result_);
    }

  private:
    std::mutex mutex_;
    std::condition_variable given_;
    std::optional<Result<T>> result_;
};

// How often a waiting caller checks that the loop still runs: a loop that ended with the dialog
// still open would never answer.
inline constexpr std::chrono::milliseconds loop_check_period{1000};

// `start` runs on the loop's thread and hands its answer to the function it is given, then or
// later. Without a runner, or when the loop has ended, "needs the application window".
template <class T>
Result<T> ui_call(const UiThreadRunner& run,
                  std::function<void(std::function<void(Result<T>)>)> start) {
    const auto needs_window = [] {
        return Result<T>(fail(std::string(desktop::texts::needs_application_window)));
    };
    if (!run) {
        return needs_window();
    }
    auto answer = std::make_shared<Answer<T>>();
    auto give = [answer](Result<T> result) { answer->give(std::move(result)); };
    if (on_loop_thread()) {
        start(give);
        iterate_until([&] { return answer->ready(); });
        return answer->take();
    }
    if (!run([&] { start(give); })) {
        return needs_window();
    }
    while (!answer->wait_for(loop_check_period)) {
        if (!run([] {})) {
            return needs_window();
        }
    }
    return answer->take();
}

}  // namespace nurvo::media::gtk_ui
