// A host's open windows by label: each label finds its own window (for the window logic and for
// the host's commands) and native window, events reach on the loop the windows that listen,
// and a removed window is neither found nor reached.
#include "shell/webview/window_registry.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nurvo::webview {
namespace {

// A web window that records the scripts run in it.
class FakeWebWindow final : public window::Window, public CommandWindow {
  public:
    explicit FakeWebWindow(std::string label) : label_(std::move(label)) {}

    // Tests fill this set to choose which events reach this window.
    std::set<std::string> events;  // what its document listens to
    // Each run_script call appends here; the tests compare it against deliver_script output.
    std::vector<std::string> scripts;

    // The EventsReachTheListeningWindowsOnTheLoop and TheListenersAreAskedWhenTheLoopDelivers
    // tests show the answer is taken when the loop delivers, not when emit is called.
    bool listens_to(const std::string& event) const { return events.contains(event); }
    void run_script(const std::string& script) { scripts.push_back(script); }

    // The remaining overrides give fixed answers so the registry can be tested without a real
    // window. host_command never replies.
    std::string label() const override { return label_; }
    Result<void> show() override { return {}; }
    Result<void> unminimize() override { return {}; }
    Result<bool> is_visible() override { return true; }
    Result<bool> is_minimized() override { return false; }
    Result<bool> is_focused() override { return true; }
    window::Foreground set_foreground() override { return window::Foreground::done; }
    void flash() override {}
    Result<void> set_window_colour(window::Colour /*colour*/) override { return {}; }
    Result<void> set_view_colour(window::Colour /*colour*/) override { return {}; }
    void apply_native_feel() override {}
    void set_memory_target(bool /*low*/) override {}
    void host_command(std::string_view /*name*/, const json::Value& /*args*/,
                      Reply /*reply*/) override {}

  private:
    std::string label_;
};

// A host whose loop is a queue the test runs; the queue outlives the host.
class TestHost final : public WindowRegistry<FakeWebWindow>,
                       public std::enable_shared_from_this<TestHost> {
  public:
    using Loop = std::deque<std::function<void()>>;
    // The host holds the queue shared, so the queue can outlive the host, as in
    // AnEventForAHostThatIsGoneReachesNoWindow.
    explicit TestHost(std::shared_ptr<Loop> loop) : loop_(std::move(loop)) {}

    using WindowRegistry::add;
    using WindowRegistry::remove;

    // Windows enter only through add; building is refused.
    Result<std::shared_ptr<window::Window>> build(const window::WindowSpec& /*spec*/) override {
        return fail("the test adds its windows");
    }
    void set_media_handler(SchemeHandler /*handler*/) override {}
    void set_media_addresses(MediaBases /*bases*/,
                             std::optional<std::string> /*loopback_origin*/) override {}

  private:
    // Work only queues here and runs when the test calls run.
    void post_to_loop(std::function<void()> work) override { loop_->push_back(std::move(work)); }
    // Requires the host to be owned by a shared_ptr. weak_from_this is empty otherwise.
    std::weak_ptr<WindowRegistry> weak_registry() override { return weak_from_this(); }

    std::shared_ptr<Loop> loop_;
};

// Re-checks for emptiness after each item, so work queued while running also runs. The item is
// moved out before pop_front so it survives its removal.
void run(TestHost::Loop& loop) {
    while (!loop.empty()) {
        const std::function<void()> work = std::move(loop.front());
        loop.pop_front();
        work();
    }
}

class WindowRegistryTest : public ::testing::Test {
  protected:
    // "main" has native handle 42 and "other" has none, so both lookup outcomes are covered.
    WindowRegistryTest() {
        host->add("main", main_window, media::WindowHandle{42});
        host->add("other", other_window, std::nullopt);
    }

    // The queue is declared before the host, which is built from it. Member order matters here.
    std::shared_ptr<TestHost::Loop> loop = std::make_shared<TestHost::Loop>();
    std::shared_ptr<TestHost> host = std::make_shared<TestHost>(loop);
    std::shared_ptr<FakeWebWindow> main_window = std::make_shared<FakeWebWindow>("main");
    std::shared_ptr<FakeWebWindow> other_window = std::make_shared<FakeWebWindow>("other");
};

TEST_F(WindowRegistryTest, EachLabelFindsItsOwnWindow) {
    struct Case {
        const char* label;
        const FakeWebWindow* window;  // null: none open
        std::optional<media::WindowHandle> native;
    };
    // An unknown label and the empty label both find nothing.
    const Case cases[] = {
        {"main", main_window.get(), media::WindowHandle{42}},
        {"other", other_window.get(), std::nullopt},
        {"missing", nullptr, std::nullopt},
        {"", nullptr, std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        const std::shared_ptr<window::Window> found = host->find(test.label);
        // Pointers are compared through each base separately, because FakeWebWindow has two bases
        // at different addresses.
        EXPECT_EQ(found.get(), static_cast<const window::Window*>(test.window));
        const std::shared_ptr<CommandWindow> commands = host->command_window(test.label);
        EXPECT_EQ(commands.get(), static_cast<const CommandWindow*>(test.window));
        EXPECT_EQ(host->native_window(test.label), test.native);
    }
}

TEST_F(WindowRegistryTest, AWindowAddedAgainUnderItsLabelTakesItsPlace) {
    const auto reopened = std::make_shared<FakeWebWindow>("main");
    // Adding again under the same label replaces both the window and its native handle, and leaves
    // other labels untouched.
    host->add("main", reopened, media::WindowHandle{7});
    EXPECT_EQ(host->find("main"), reopened);
    EXPECT_EQ(host->command_window("main"), reopened);
    EXPECT_EQ(host->native_window("main"), media::WindowHandle{7});
    EXPECT_EQ(host->find("other"), other_window);
}

TEST_F(WindowRegistryTest, EventsReachTheListeningWindowsOnTheLoop) {
    main_window->events = {"both", "main only"};
    other_window->events = {"both"};
    struct Case {
        const char* event;
        std::size_t main_scripts;
        std::size_t other_scripts;
    };
    const Case cases[] = {
        {"both", 1, 1},
        {"main only", 1, 0},
        {"nobody", 0, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.event);
        main_window->scripts.clear();
        other_window->scripts.clear();
        // emit succeeds even when no window listens, as the "nobody" case shows.
        ASSERT_TRUE(host->emit(test.event, R"({"n":1})"));
        // Nothing is delivered during emit itself.
        EXPECT_TRUE(main_window->scripts.empty() && other_window->scripts.empty())
            << "delivered off the loop";
        run(*loop);
        // Each listener receives the same script built from the event name and payload.
        const std::string script = deliver_script(test.event, R"({"n":1})");
        EXPECT_EQ(main_window->scripts, std::vector<std::string>(test.main_scripts, script));
        EXPECT_EQ(other_window->scripts, std::vector<std::string>(test.other_scripts, script));
    }
}

TEST_F(WindowRegistryTest, TheListenersAreAskedWhenTheLoopDelivers) {
    ASSERT_TRUE(host->emit("late", "1"));
    // The listener set changes after emit but before the loop runs, and delivery still follows it.
    other_window->events = {"late"};  // the document listened before the loop ran
    run(*loop);
    EXPECT_EQ(other_window->scripts, std::vector<std::string>{deliver_script("late", "1")});
}

TEST_F(WindowRegistryTest, ARemovedWindowIsNeitherFoundNorReached) {
    main_window->events = {"both"};
    other_window->events = {"both"};
    // remove hands back the window it removed. Removing it again, or removing an unknown label,
    // returns null.
    EXPECT_EQ(host->remove("main"), main_window);
    EXPECT_EQ(host->find("main"), nullptr);
    EXPECT_EQ(host->command_window("main"), nullptr);
    EXPECT_EQ(host->native_window("main"), std::nullopt);
    EXPECT_EQ(host->find("other"), other_window);
    EXPECT_EQ(host->remove("main"), nullptr);
    EXPECT_EQ(host->remove("missing"), nullptr);

    // The removed window still lists "both" but receives nothing.
    ASSERT_TRUE(host->emit("both", "null"));
    run(*loop);
    EXPECT_TRUE(main_window->scripts.empty());
    EXPECT_EQ(other_window->scripts, std::vector<std::string>{deliver_script("both", "null")});
}

TEST_F(WindowRegistryTest, AnEventForAHostThatIsGoneReachesNoWindow) {
    other_window->events = {"late"};
    ASSERT_TRUE(host->emit("late", "1"));
    // The queued delivery does not keep the host alive; when it runs after the reset, it reaches
    // no window.
    host.reset();
    run(*loop);
    EXPECT_TRUE(other_window->scripts.empty());
}

}  // namespace
}  // namespace nurvo::webview
