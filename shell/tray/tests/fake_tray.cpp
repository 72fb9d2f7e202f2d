/*
 * Test doubles for the tray: FakeLoop runs posted closures in order on one thread of its own,
 * standing in for the event loop, and Journal gathers lines from any thread, noting whether each
 * came from that loop. FakeIcon and FakeService write their effects to one shared Journal, and
 * FakeTray wires all of them into a TrayContext.
 */
#include "shell/tray/tests/fake_tray.h"

#include <chrono>
#include <future>

namespace nurvo::tray::testing {

// thread_ is declared last in the class, so the mutex, condition, queue and flag exist before run
// starts.
FakeLoop::FakeLoop() : thread_([this] { run(); }) {}

FakeLoop::~FakeLoop() {
    {
        std::lock_guard lock(mutex_);
        // Setting ending_ under the lock and then waking run lets it finish the queued closures
        // first, as run returns only on an empty queue.
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void FakeLoop::post(std::function<void()> closure) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(closure));
    }
    changed_.notify_all();
}

void FakeLoop::post_and_wait(std::function<void()> closure) {
    // Run inline on the loop thread: waiting there for a posted closure would block the only
    // thread that could run it.
    if (on_loop()) {
        closure();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // References suffice because this call blocks on the future until the closure has run.
    post([&closure, &done] {
        closure();
        done.set_value();
    });
    finished.wait();
}

void FakeLoop::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (queue_.empty()) {
            return;
        }
        auto closure = std::move(queue_.front());
        queue_.pop_front();
        // The lock is released while a closure runs, so the closure can itself post without
        // blocking on the mutex.
        lock.unlock();
        closure();
        lock.lock();
    }
}

void Journal::add(std::string line, bool on_loop) {
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        all_on_loop_ = all_on_loop_ && on_loop;
    }
    added_.notify_all();
}

std::vector<std::string> Journal::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool Journal::all_on_loop() const {
    std::lock_guard lock(mutex_);
    return all_on_loop_;
}

bool Journal::wait_for(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return added_.wait_for(lock, std::chrono::seconds(5),
                           [this, count] { return lines_.size() >= count; });
}

Result<void> FakeIcon::set_item_text(std::string_view id, const std::string& text) {
    journal_->add("item " + std::string(id) + "=" + text, loop_.on_loop());
    if (on_item) {
        on_item(id);
    }
    return fail ? Result<void>(nurvo::fail("the menu is gone")) : Result<void>{};
}

Result<void> FakeIcon::set_tooltip(const std::string& text) {
    journal_->add("tooltip " + text, loop_.on_loop());
    return fail ? Result<void>(nurvo::fail("the icon is gone")) : Result<void>{};
}

ipc::Status FakeService::status() {
    ++status_calls;
    std::lock_guard lock(mutex);
    return next_status;
}

std::string FakeService::state_word() {
    std::lock_guard lock(mutex);
    return next_status.state;
}

Result<ipc::ClipEntry> FakeService::save_clip() {
    // The answer is copied under the lock and called outside it, so two saves can run on_save at
    // the same time.
    const int call = ++save_calls;
    std::function<Result<ipc::ClipEntry>(int)> answer;
    {
        std::lock_guard lock(mutex);
        answer = on_save;
    }
    return answer ? answer(call) : Result<ipc::ClipEntry>(clip("clip.mp4"));
}

Result<std::optional<ipc::ClipEntry>> FakeService::toggle_recording() {
    // Service actions always journal as off the loop, whatever thread calls them.
    journal_->add("toggle recording", false);
    std::lock_guard lock(mutex);
    return toggled;
}

void FakeService::pause_buffer() {
    journal_->add("pause buffer", false);
}

void FakeService::resume_auto() {
    journal_->add("resume auto", false);
}

std::filesystem::path FakeService::clips_dir() {
    return "/home/player/Videos/Nurvo";
}

FakeTray::FakeTray(std::shared_ptr<service::Clock> clock) {
    context = std::make_shared<TrayContext>();
    // The app's calls go to this FakeLoop, so closures the tray posts run on the thread the tests
    // post to.
    context->app.post = [this](std::function<void()> closure) { loop.post(std::move(closure)); };
    context->app.post_and_wait = [this](std::function<void()> closure) {
        loop.post_and_wait(std::move(closure));
    };
    context->app.exit = [this](int code) {
        journal->add("exit " + std::to_string(code), loop.on_loop());
    };
    context->app.open_window = [this] { journal->add("open window", loop.on_loop()); };
    context->service = service;
    context->icon = std::make_shared<IconSlot>();
    context->open_folder = [this](const std::filesystem::path& folder) {
        journal->add("open folder " + folder.string(), loop.on_loop());
        return folder_result;
    };
    context->start_thread = service::start_named_thread;
    context->clock = std::move(clock);
    context->product = "Nurvo";
}

FakeIcon& FakeTray::add_icon() {
    auto icon = std::make_unique<FakeIcon>(journal, loop);
    FakeIcon& added = *icon;
    // The reference is taken before the pointer moves into the slot.
    loop.post_and_wait([this, &icon] { context->icon->put(std::move(icon)); });
    return added;
}

ipc::ClipEntry clip(std::string file_name) {
    ipc::ClipEntry entry;
    entry.path = "/home/player/Videos/Nurvo/" + file_name;
    entry.file_name = std::move(file_name);
    return entry;
}

}  // namespace nurvo::tray::testing
