#pragma once
// Test support for the tray logic: an event loop of its own thread, a scripted service and an
// icon that records what is done to it and on which thread.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service/clock.h"
#include "shell/tray/context.h"

namespace nurvo::tray::testing {

// One thread running posted closures in order, like the event loop.
class FakeLoop {
  public:
    FakeLoop();
    ~FakeLoop();
    FakeLoop(const FakeLoop&) = delete;
    FakeLoop& operator=(const FakeLoop&) = delete;

    void post(std::function<void()> closure);
    void post_and_wait(std::function<void()> closure);
    bool on_loop() const noexcept { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    void run();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    bool ending_ = false;
    std::thread thread_;
};

// Whatever the tray did, as lines such as "item state=Paused", "tooltip Nurvo — Paused",
// "open window", "exit 0", "open folder /clips".
class Journal {
  public:
    void add(std::string line, bool on_loop);
    std::vector<std::string> lines() const;
    // Every line was added on the loop thread.
    bool all_on_loop() const;
    // Waits (5 s at most) until there are at least `count` lines.
    bool wait_for(std::size_t count) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable added_;
    std::vector<std::string> lines_;
    bool all_on_loop_ = true;
};

class FakeIcon final : public TrayIcon {
  public:
    FakeIcon(std::shared_ptr<Journal> journal, const FakeLoop& loop)
        : journal_(std::move(journal)), loop_(loop) {}
    Result<void> set_item_text(std::string_view id, const std::string& text) override;
    Result<void> set_tooltip(const std::string& text) override;

    bool fail = false;                                 // every change fails (after recording)
    std::function<void(std::string_view id)> on_item;  // called after recording an item change

  private:
    std::shared_ptr<Journal> journal_;
    const FakeLoop& loop_;
};

class FakeService final : public TrayService {
  public:
    explicit FakeService(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}

    ipc::Status status() override;
    std::string state_word() override;
    Result<ipc::ClipEntry> save_clip() override;
    Result<std::optional<ipc::ClipEntry>> toggle_recording() override;
    void pause_buffer() override;
    void resume_auto() override;
    std::filesystem::path clips_dir() override;
    bool stopping() override { return stop.load(); }

    std::mutex mutex;  // guards the scripted answers below
    ipc::Status next_status;
    std::function<Result<ipc::ClipEntry>(int call)> on_save;
    Result<std::optional<ipc::ClipEntry>> toggled = std::optional<ipc::ClipEntry>{};
    std::atomic<bool> stop{false};
    std::atomic<int> status_calls{0};
    std::atomic<int> save_calls{0};

  private:
    std::shared_ptr<Journal> journal_;
};

// A context over the fakes, with real named threads and the given clock.
struct FakeTray {
    explicit FakeTray(std::shared_ptr<service::Clock> clock = service::steady_clock());
    // Puts a FakeIcon into the context's slot, on the loop thread.
    FakeIcon& add_icon();

    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    FakeLoop loop;
    std::shared_ptr<FakeService> service = std::make_shared<FakeService>(journal);
    std::shared_ptr<TrayContext> context;
    Result<void> folder_result{};
};

ipc::ClipEntry clip(std::string file_name);

}  // namespace nurvo::tray::testing
