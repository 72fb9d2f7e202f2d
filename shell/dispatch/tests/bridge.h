#pragma once
// Test support: the page-command handler over an application that is never run (its states
// are all it needs), a fake platform's Daemon, a temporary data folder and a pool and a task
// runner of its own;
// calls as the transport makes them, with their answers counted.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/os/thread_name.h"
#include "core/testing/temp_dir.h"
#include "service/rooms.h"
#include "service/tests/daemon_test_support.h"
#include "shell/app.h"
#include "shell/dispatch/handler.h"
#include "shell/dispatch/states.h"
#include "shell/runtime/blocking_pool.h"
#include "shell/runtime/task_runner.h"
#include "shell/testing/queue_loop.h"

namespace nurvo::dispatch::testing {

struct Answered {
    bool ok = false;
    std::string json;
    std::string thread;  // the answering thread's own name, or "caller"
};

// One call's answer slot: filled once by the reply; a second answer would count here too.
struct Slot {
    std::mutex mutex;
    std::condition_variable filled;
    std::optional<Answered> answer;
    int answers = 0;

    webview::Reply reply() {
        return webview::Reply([this](bool ok, std::string json) {
            const std::lock_guard lock(mutex);
            ++answers;
            answer = Answered{ok, std::move(json), os::current_thread_name().value_or("caller")};
            filled.notify_all();
        });
    }
    std::optional<Answered> wait() {
        std::unique_lock lock(mutex);
        filled.wait_for(lock, std::chrono::seconds(10), [&] { return answer.has_value(); });
        return answer;
    }
};

inline webview::CommandCall make_call(std::string_view name, std::string_view body,
                                      webview::Reply reply,
                                      webview::Content content = webview::Content::json) {
    webview::CommandCall call;
    call.name = std::string(name);
    call.content = content;
    call.body.assign(body.begin(), body.end());
    call.window_label = "main";
    call.reply = std::move(reply);
    return call;
}

class Bridge {
  public:
    explicit Bridge(std::size_t pool_threads = runtime::pool_thread_limit)
        : platform(service::testing::fake_platform(data)),
          app(app::App::create(std::make_unique<app::testing::QueueLoop>())),
          pool(std::make_shared<runtime::BlockingPool>(pool_threads)),
          tasks(std::make_shared<runtime::TaskRunner>(pool_threads)),
          context(std::make_shared<const dispatch::CommandContext>(
              dispatch::CommandContext{app, pool, tasks, data.path()})) {}

    void register_core() {
        daemon = service::testing::make_daemon(platform);
        app->manage(std::make_shared<service::Rooms>(service::rooms_of(daemon)));
    }
    void register_others() {
        app->manage(std::make_shared<grants::Grants>());
        app->manage(std::make_shared<updates::Updates>(updates::UpdatesConfig{}));
        app->manage(std::make_shared<dispatch::AccountState>());
    }

    // Hands the call to the handler; false when it was not handled.
    bool send(std::string_view name, std::string_view body, Slot& slot,
              webview::Content content = webview::Content::json) {
        webview::CommandCall call = make_call(name, body, slot.reply(), content);
        const bool handled = dispatch::invoke_handler(context, call);
        if (!handled) {
            call.reply.reject_text("Command " + call.name + " not found");  // as the transport
        }
        return handled;
    }

    // Calls and waits for the answer.
    Answered call(std::string_view name, std::string_view body = "{}") {
        Slot slot;
        send(name, body, slot);
        std::optional<Answered> answer = slot.wait();
        EXPECT_TRUE(answer) << name << " was not answered";
        EXPECT_EQ(slot.answers, 1) << name;
        return answer.value_or(Answered{false, "(no answer)", ""});
    }

    nurvo::testing::TempDir data;
    std::shared_ptr<media::testing::FakePlatform> platform;
    std::shared_ptr<app::App> app;
    std::shared_ptr<runtime::BlockingPool> pool;
    std::shared_ptr<runtime::TaskRunner> tasks;
    std::shared_ptr<const dispatch::CommandContext> context;
    std::shared_ptr<service::Daemon> daemon;
};

// A JSON string's text.
inline std::string quoted(std::string_view text) {
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
}

}  // namespace nurvo::dispatch::testing
