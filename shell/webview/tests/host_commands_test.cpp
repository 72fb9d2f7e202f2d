// The host's commands reach the window the call came from, only while the host lives and holds
// that window; the window stays alive while its command runs even when the command closes it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json/parse.h"
#include "shell/webview/host_commands.h"

namespace nurvo::webview {
namespace {

// This holds what the reply was given: whether it resolved, and its JSON text.
struct Answer {
    bool ok = false;
    std::string json;
};

// Windows is declared ahead because FakeWindow keeps a reference to it.
class Windows;

// Each command is recorded in the shared list and answered with the window's label as a JSON
// string.
class FakeWindow final : public CommandWindow {
  public:
    FakeWindow(std::string label, Windows& windows, std::vector<std::string>& ran)
        : label_(std::move(label)), windows_(windows), ran_(ran) {}
    void host_command(std::string_view name, const json::Value& args, Reply reply) override;

  private:
    std::string label_;
    Windows& windows_;
    std::vector<std::string>& ran_;
};

// command_window looks a label up in the open map and returns null for a window that is not open.
class Windows final : public CommandWindows {
  public:
    std::shared_ptr<CommandWindow> command_window(std::string_view label) override {
        const auto found = open.find(std::string(label));
        return found == open.end() ? nullptr : found->second;
    }
    std::map<std::string, std::shared_ptr<FakeWindow>> open;
};

void FakeWindow::host_command(std::string_view name, const json::Value& args, Reply reply) {
    if (name == "host:window.close") {
        // Erasing drops the map's owning pointer while the call is still running. label_ is read
        // after this, so the caller must hold its own reference for the call's length, as the
        // closing case checks.
        windows_.open.erase(label_);  // the host's handle goes while the command runs
    }
    const json::Value* on = args.find("on");
    // " on" is added only when args has "on" set to true, so the record shows that the arguments
    // arrived.
    ran_.push_back(label_ + " " + std::string(name) +
                   (on != nullptr && on->as_bool() ? " on" : ""));
    reply.resolve("\"" + label_ + "\"");
}

// This calls the handler with the parsed arguments and a reply that stores the answer. "no answer"
// stands in if the reply is never called back.
Answer run(const HostCommandHandler& commands, std::string_view name, std::string_view args) {
    std::optional<Answer> answer;
    commands(name, *json::parse(args, json::Form::pages),
             Reply([&answer](bool ok, std::string json) {
                 answer = Answer{ok, std::move(json)};
             }));
    return answer.value_or(Answer{false, "no answer"});
}

TEST(WindowCommands, ReachTheCallersWindowWhileItIsOpen) {
    struct Case {
        const char* what;
        const char* label;  // the window the call came from
        const char* name;
        const char* args;
        bool ok;
        const char* json;
        const char* ran;  // what ran, or ""
    };
    // A label missing from the open map is answered false with "the window is closed", and nothing
    // runs.
    const Case cases[] = {
        {"its own window", "main", "host:window.set_fullscreen", R"({"on":true})", true, "\"main\"",
         "main host:window.set_fullscreen on"},
        {"another open window", "other", "host:window.minimize", "{}", true, "\"other\"",
         "other host:window.minimize"},
        {"a window that is not open", "gone", "host:window.minimize", "{}", false,
         "\"the window is closed\"", ""},
        {"closing while it runs", "main", "host:window.close", "{}", true, "\"main\"",
         "main host:window.close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> ran;
        // Only the host holds its windows.
        const auto windows = std::make_shared<Windows>();
        for (const char* label : {"main", "other"}) {
            windows->open[label] = std::make_shared<FakeWindow>(label, *windows, ran);
        }
        const Answer answer = run(window_commands(windows, c.label), c.name, c.args);
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(answer.json, c.json);
        EXPECT_EQ(ran.empty() ? std::string() : ran.front(), c.ran);
        // The first character of c.ran being zero means the case expects nothing to run.
        EXPECT_EQ(ran.size(), *c.ran == 0 ? 0U : 1U);
    }
}

// window_commands does not keep the host's windows alive. Once the last owner lets go, every call
// is answered "the window is closed".
TEST(WindowCommands, AnswerTheWindowIsClosedOnceTheHostIsGone) {
    std::vector<std::string> ran;
    auto windows = std::make_shared<Windows>();
    windows->open["main"] = std::make_shared<FakeWindow>("main", *windows, ran);
    const HostCommandHandler commands = window_commands(windows, "main");
    // This drops the only owning pointer the test holds, so the Windows and its windows are gone.
    windows.reset();
    const Answer answer = run(commands, "host:window.minimize", "{}");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, "\"the window is closed\"");
    EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace nurvo::webview
