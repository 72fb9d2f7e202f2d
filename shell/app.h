#pragma once
// The application: the event loop on the main thread, closures handed to it from any thread,
// exit requests and the run events that report them, and the managed states that commands take
// by type. The platform's loop sits underneath (app_loop.h).

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <typeindex>
#include <variant>

#include "core/support/result.h"
#include "shell/app_loop.h"

namespace nurvo::app {

inline constexpr std::string_view log_target = "Nurvo::app";

// Asked to end: with a code (exit()), or without one (the last window closed, which the
// handler usually prevents). Unless prevented, the loop ends.
class ExitRequested {
  public:
    explicit ExitRequested(std::optional<int> code) noexcept : code_(code) {}
    std::optional<int> code() const noexcept { return code_; }
    void prevent() noexcept { prevented_ = true; }
    bool prevented() const noexcept { return prevented_; }

  private:
    std::optional<int> code_;
    bool prevented_ = false;
};

// The loop is ending with `code`: the last event. Nothing posted runs after it.
struct Exit {
    int code = 0;
};

using RunEvent = std::variant<ExitRequested, Exit>;

class App : public std::enable_shared_from_this<App> {
  public:
    using Setup = std::function<Result<void>(App&)>;
    using RunEventHandler = std::function<void(App&, RunEvent&)>;

    static std::shared_ptr<App> create(std::unique_ptr<Loop> loop);
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();

    // Runs the loop on the calling thread; once it is ready, `setup` runs on it. A set-up
    // error is fatal: it is logged, written to standard error as "Failed to setup app: {}" and
    // the process aborts. Returns the exit code once the loop has ended (after Exit). Once only.
    int run(Setup setup, RunEventHandler on_run_event);

    // From any thread: `closure` runs on the loop's thread, in posting order. False when the
    // loop has ended (the closure is dropped).
    bool post(std::function<void()> closure);
    // Like post, and waits until the closure has run; on the loop's thread it runs at once.
    // False when it did not run: the loop ended first.
    bool post_and_wait(std::function<void()> closure);

    // From any thread: asks the loop to end with `code` (ExitRequested with that code).
    void exit(int code);
    // From any thread: an exit request as the platform raises it, with or without a code.
    void request_exit(std::optional<int> code);

    bool on_loop_thread() const noexcept;

    // Registers a state of its type once; a later one of the same type is dropped (false).
    template <class T>
    bool manage(std::shared_ptr<T> state) {
        const std::lock_guard lock(states_mutex_);
        return states_.try_emplace(std::type_index(typeid(T)), std::move(state)).second;
    }
    // The registered state of type T, or null.
    template <class T>
    std::shared_ptr<T> state() const {
        const std::lock_guard lock(states_mutex_);
        const auto found = states_.find(std::type_index(typeid(T)));
        return found == states_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
    }

  private:
    explicit App(std::unique_ptr<Loop> loop);
    void drain();
    void handle_exit_request(std::optional<int> code);
    // Takes the pending closures and refuses new ones.
    std::deque<std::function<void()>> close_queue();

    std::unique_ptr<Loop> loop_;
    RunEventHandler on_run_event_;
    std::atomic<std::thread::id> loop_thread_{};

    std::mutex queue_mutex_;
    std::deque<std::function<void()>> queue_;
    bool closed_ = false;
    bool ended_ = false;  // loop thread only: Exit has been raised

    mutable std::mutex states_mutex_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace nurvo::app
