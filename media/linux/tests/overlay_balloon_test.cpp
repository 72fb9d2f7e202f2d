// The desktop notification that stands in for the card, against a private session bus and a
// notification server written here with GDBus.
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/linux/linux_platform.h"
#include "media/linux/testing/child_process.h"
#include "media/linux/testing/fake_bus_service.h"

namespace nurvo::media {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One call received by the fake server, with its arrival time. application, summary and body are
// filled only for Notify. id is the returned id for Notify and the argument for CloseNotification.
struct Call {
    std::string method;
    std::string application;
    std::string summary;
    std::string body;
    std::uint32_t id = 0;
    Clock::time_point at;
};

// Introspection data for the two methods the fake server answers; Notify's argument types must
// match the format string used in on_call.
constexpr const char* interface_xml = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// org.freedesktop.Notifications on its own thread and main context; it notes every call.
class FakeNotificationServer {
  public:
    explicit FakeNotificationServer(const std::string& address)
        : service_(address, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                   interface_xml,
                   [this](std::string_view method, GVariant* parameters,
                          GDBusMethodInvocation* invocation) {
                       on_call(method, parameters, invocation);
                   }) {}

    bool owns_name() const { return service_.owns_name(); }

    // Waits up to limit for at least at_least calls, then returns a copy of all calls so far,
    // which may be fewer if the wait timed out.
    std::vector<Call> calls(std::size_t at_least, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return calls_.size() >= at_least; });
        return calls_;
    }

  private:
    // Runs on the service's thread. Each Notify is answered with id 42, which the test then
    // expects to see in CloseNotification.
    void on_call(std::string_view method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        Call call{std::string(method), "", "", "", 0, Clock::now()};
        if (call.method == "Notify") {
            const gchar* application = nullptr;
            const gchar* summary = nullptr;
            const gchar* body = nullptr;
            // The &s strings borrow from parameters, so they are copied into the Call below. A
            // nullptr skips an argument: the replaces id, icon, actions, hints and timeout are not
            // kept.
            g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &application, nullptr, nullptr,
                          &summary, &body, nullptr, nullptr, nullptr);
            call.application = application;
            call.summary = summary;
            call.body = body;
            call.id = 42;
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 42U));
        } else {
            // Any other method is CloseNotification, whose single argument is the id being closed.
            g_variant_get(parameters, "(u)", &call.id);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        // The reply is sent first; the lock guards only the shared vector and wakes any waiter in
        // calls().
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    // Last: it stops calling on_call before the calls above are destroyed.
    testing::FakeBusService service_;
};

// A private session bus (dbus-daemon), stopped by its pid.
class SessionBus : public ::testing::Test {
  protected:
    // Starts a private dbus-daemon and reads the address it prints, then points
    // DBUS_SESSION_BUS_ADDRESS at it so LinuxPlatform talks to this bus and not the user's.
    // PULSE_SERVER names a socket that does not exist, so no sound server is reached.
    void SetUp() override {
        testing::SpawnOptions spawn;
        spawn.pipe_stdout = true;
        auto daemon = testing::ChildProcess::spawn(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, spawn);
        ASSERT_TRUE(daemon) << daemon.error().message;
        daemon_.emplace(std::move(*daemon));
        const auto line = daemon_->read_line(5s);
        ASSERT_TRUE(line) << "dbus-daemon printed no address";
        address_ = *line;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        ::unsetenv("DISPLAY");  // no display: the card cannot be made
        ::setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
    }
    // The bus address is unset before the daemon stops, so nothing later in the process is pointed
    // at a stopped bus.
    void TearDown() override {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        daemon_.reset();
    }

    // sound is false so that only the notification path is exercised.
    static overlay::OverlayNotice failed_save() {
        overlay::OverlayNotice notice;
        notice.title = "Couldn't save the clip";
        notice.detail = "The disk is full";
        notice.failure = true;
        notice.sound = false;
        return notice;
    }

    std::optional<testing::ChildProcess> daemon_;
    std::string address_;
};

// Without a display, show_notice sends a notification instead of showing the card and then closes
// it about six seconds later, returning only after that. The summary is the application name, a
// middle dot and the notice title.
TEST_F(SessionBus, CardThatCannotBeMadeBecomesANotificationClosedSixSecondsLater) {
    FakeNotificationServer server(address_);
    ASSERT_TRUE(server.owns_name());
    const auto start = Clock::now();
    LinuxPlatform().show_notice(failed_save());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // show_notice has already returned after the close, so both calls should be present; the 2 s
    // wait only covers delivery to the server's thread.
    const std::vector<Call> calls = server.calls(2, 2s);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "Notify");
    EXPECT_EQ(calls[0].application, "Nurvo");
    EXPECT_EQ(calls[0].summary, "Nurvo · Couldn't save the clip");
    EXPECT_EQ(calls[0].body, "The disk is full");
    EXPECT_EQ(calls[1].method, "CloseNotification");
    EXPECT_EQ(calls[1].id, 42u);
    const double shown = std::chrono::duration<double>(calls[1].at - calls[0].at).count();
    EXPECT_GE(shown, 5.9);
    EXPECT_LE(shown, 6.5);
    EXPECT_GE(seconds, 5.9);
    EXPECT_LE(seconds, 7.5) << "the call waits for the notification's 6 s, not more";
}

// With the bus but no notification server, the call must not wait out the six seconds. With no bus
// address at all, it must return sooner still.
TEST_F(SessionBus, WithoutANotificationServerTheCallReturnsAtOnce) {
    const auto start = Clock::now();
    LinuxPlatform().show_notice(failed_save());
    EXPECT_LT(Clock::now() - start, 500ms);

    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // and without a bus at all
    const auto again = Clock::now();
    LinuxPlatform().show_notice(failed_save());
    EXPECT_LT(Clock::now() - again, 100ms);
}

}  // namespace
}  // namespace nurvo::media
