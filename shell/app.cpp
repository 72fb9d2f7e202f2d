/*
 * Runs the application over a platform Loop: closures posted from any thread wait in a locked
 * queue and run on the loop thread when the loop calls drain after a wake. An exit request becomes
 * an ExitRequested event the handler may prevent; otherwise the queue is closed, its closures are
 * dropped and Exit is raised before the loop quits. Completion lets post_and_wait block until its
 * closure has run or been dropped. ended_ is touched only on the loop thread, while queue_ and
 * closed_ share queue_mutex_.
 */
#include "shell/app.h"

#include <condition_variable>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "core/crash/panic.h"
#include "core/log/log.h"
#include "core/os/std_error.h"

namespace nurvo::app {

namespace {

// Tells a waiting post_and_wait whether its closure ran; told "no" when the closure is dropped
// unrun (the loop ended first), so the waiter never hangs.
class Completion {
  public:
    void finish(bool ran) {
        const std::lock_guard lock(mutex_);
        done_ = true;
        ran_ = ran;
        done_changed_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        done_changed_.wait(lock, [this] { return done_; });
        return ran_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    bool ran_ = false;
};

struct CompletionGuard {
    explicit CompletionGuard(std::shared_ptr<Completion> completion_in)
        : completion(std::move(completion_in)) {}
    CompletionGuard(const CompletionGuard&) = delete;
    CompletionGuard& operator=(const CompletionGuard&) = delete;
    // The guard lives in the posted closure, so it reports once the last copy of that closure is
    // destroyed: ran is true only after the closure has run, and false when the closure was
    // dropped unrun.
    ~CompletionGuard() { completion->finish(ran); }

    std::shared_ptr<Completion> completion;
    bool ran = false;
};

[[noreturn]] void fail_setup(std::string_view error) {
    NURVO_LOG_ERROR(log_target, "Failed to setup app: {}", error);
    log::flush();
    crash::panic(fmt::format("Failed to setup app: {}", error));
}

}  // namespace

std::shared_ptr<App> App::create(std::unique_ptr<Loop> loop) {
    return std::shared_ptr<App>(new App(std::move(loop)));
}

App::App(std::unique_ptr<Loop> loop) : loop_(std::move(loop)) {}

App::~App() {
    // Drops any closures still queued, so their guards tell waiting threads they did not run.
    close_queue().clear();
}

int App::run(Setup setup, RunEventHandler on_run_event) {
    loop_thread_.store(std::this_thread::get_id());
    on_run_event_ = std::move(on_run_event);
    LoopCalls calls;
    calls.ready = [this, setup = std::move(setup)] {
        if (Result<void> done = setup(*this); !done) {
            fail_setup(done.error().message);
        }
        // What was posted before the loop ran.
        drain();
    };
    calls.drain = [this] { drain(); };
    calls.exit_signal = [this] { handle_exit_request(0); };
    const int code = loop_->run(calls);
    if (!ended_) {
        // The loop stopped by itself: the Exit event still comes, last.
        ended_ = true;
        close_queue().clear();
        RunEvent event = Exit{code};
        on_run_event_(*this, event);
    }
    return code;
}

bool App::post(std::function<void()> closure) {
    {
        const std::lock_guard lock(queue_mutex_);
        if (closed_) {
            return false;
        }
        queue_.push_back(std::move(closure));
    }
    loop_->wake();
    return true;
}

bool App::post_and_wait(std::function<void()> closure) {
    // Waiting here would deadlock, since drain could never run on this thread; the closure runs
    // inline instead.
    if (on_loop_thread()) {
        if (ended_) {
            return false;
        }
        closure();
        return true;
    }
    auto completion = std::make_shared<Completion>();
    auto guard = std::make_shared<CompletionGuard>(completion);
    if (!post([guard = std::move(guard), closure = std::move(closure)] {
            closure();
            guard->ran = true;
        })) {
        return false;
    }
    return completion->wait();
}

void App::exit(int code) {
    request_exit(code);
}

void App::request_exit(std::optional<int> code) {
    // Dropped when the loop has already ended: the exit is under way.
    std::ignore = post([this, code] { handle_exit_request(code); });
}

bool App::on_loop_thread() const noexcept {
    return loop_thread_.load() == std::this_thread::get_id();
}

void App::drain() {
    for (;;) {
        std::function<void()> next;
        {
            const std::lock_guard lock(queue_mutex_);
            if (queue_.empty()) {
                return;
            }
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        // The closure runs outside the lock, so it may post more; those are picked up by this same
        // loop.
        next();
    }
}

void App::handle_exit_request(std::optional<int> code) {
    if (ended_) {
        return;
    }
    RunEvent requested = ExitRequested(code);
    on_run_event_(*this, requested);
    // The handler got the variant by reference, so a prevent() call there shows up here and the
    // loop keeps running.
    if (std::get<ExitRequested>(requested).prevented()) {
        return;
    }
    ended_ = true;
    // Closures still queued are dropped (their waiters hear "did not run") before Exit, so a
    // thread waiting on the loop cannot hold up the shutdown.
    close_queue().clear();
    RunEvent exit = Exit{code.value_or(0)};
    on_run_event_(*this, exit);
    loop_->quit(code.value_or(0));
}

// The caller gets the pending closures and destroys them after queue_mutex_ is released; once
// closed_ is set, post refuses new ones.
std::deque<std::function<void()>> App::close_queue() {
    std::deque<std::function<void()>> pending;
    const std::lock_guard lock(queue_mutex_);
    closed_ = true;
    pending.swap(queue_);
    return pending;
}

}  // namespace nurvo::app
