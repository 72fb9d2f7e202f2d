#pragma once
// A D-Bus service written for a test: it takes a well-known name on a private session bus and
// answers the methods of one interface at one object path, on its own thread and main context.

#include <gio/gio.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace nurvo::testing {

class FakeBusService {
  public:
    // Called on the service's thread for each method call; it must answer `invocation`.
    using OnCall = std::function<void(std::string_view method, GVariant* parameters,
                                      GDBusMethodInvocation* invocation)>;

    // `interface_xml` describes one interface, served at `object_path` under `bus_name` on
    // the bus at `address`. Returns once the service is ready (or after 5 s).
    FakeBusService(const std::string& address, std::string bus_name, std::string object_path,
                   const char* interface_xml, OnCall on_call);
    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;
    ~FakeBusService();

    // Whether the bus gave it the name (else no call reaches it).
    bool owns_name() const { return owns_name_; }

  private:
    static void dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* method, GVariant* parameters,
                         GDBusMethodInvocation* invocation, gpointer self);
    void serve(const std::string& address);

    const std::string bus_name_;
    const std::string object_path_;
    const char* const interface_xml_;
    const OnCall on_call_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
    bool owns_name_ = false;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

}  // namespace nurvo::testing
