// The command table against its two readers: the web-view host, whose access list is the
// table's names, and the shipped pages, every one of whose calls names a row and passes that
// row's arguments, or names one of the host's own commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/dispatch/table.h"
#include "shell/webview/access.h"
#include "shell/webview/assets.h"
#include "shell/webview/context.h"

namespace nurvo::dispatch {
namespace {

TEST(PageCalls, TheHostIsGivenEveryRowAndNothingElse) {
    const webview::AppContext context = webview::build_context(command_names());
    std::vector<std::string_view> row_names;
    for (const Row& row : rows()) {
        row_names.push_back(row.name);
    }
    EXPECT_EQ(context.access.page_commands, row_names);
    EXPECT_EQ(std::set<std::string_view>(row_names.begin(), row_names.end()).size(),
              row_names.size());  // no name twice
    ASSERT_EQ(context.permissions.size(), 2 * row_names.size());
    for (std::size_t i = 0; i < row_names.size(); ++i) {
        std::string ending(row_names[i]);
        std::replace(ending.begin(), ending.end(), '_', '-');
        EXPECT_EQ(context.permissions[2 * i].name, "allow-" + ending);
        EXPECT_EQ(context.permissions[2 * i + 1].name, "deny-" + ending);
        EXPECT_EQ(context.permissions[2 * i].command, row_names[i]);
        EXPECT_TRUE(context.permissions[2 * i].allows);
        EXPECT_FALSE(context.permissions[2 * i + 1].allows);
    }
}

// One `invoke("name", ...)` of a page: where it is and what it passes.
struct PageCall {
    std::string where;  // "assets/platform/bridge.js:412"
    std::string name;
    bool passes_object = false;            // a literal object of named arguments
    bool passes_other = false;             // anything else: bytes, a variable
    std::set<std::string> argument_names;  // the object's own keys
};

std::size_t skip_space(std::string_view text, std::size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) {
        ++at;
    }
    return at;
}

bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

// The keys of the object literal opening at `at` (a "{"): the name at the start of each entry
// at its own depth; nested objects, calls and strings are stepped over.
std::set<std::string> object_keys(std::string_view text, std::size_t at) {
    std::set<std::string> keys;
    int depth = 0;
    bool entry_start = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"' || c == '\'' || c == '`') {
            const std::size_t end = text.find(c, at + 1);
            at = end == std::string_view::npos ? text.size() : end;
            entry_start = false;
            continue;
        }
        if (c == '{' || c == '(' || c == '[') {
            ++depth;
            entry_start = depth == 1;
            continue;
        }
        if (c == '}' || c == ')' || c == ']') {
            if (--depth == 0) {
                break;
            }
            continue;
        }
        if (depth == 1 && c == ',') {
            entry_start = true;
            continue;
        }
        if (entry_start && is_name_char(c)) {
            std::size_t end = at;
            while (end < text.size() && is_name_char(text[end])) {
                ++end;
            }
            keys.emplace(text.substr(at, end - at));
            at = end - 1;
            entry_start = false;
        } else if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            entry_start = false;
        }
    }
    return keys;
}

// Every `invoke("...")` with a literal name in the shipped scripts.
std::vector<PageCall> page_calls() {
    std::vector<PageCall> calls;
    for (const webview::Asset& asset : webview::embedded_assets()) {
        if (!asset.path.ends_with(".js")) {
            continue;
        }
        const std::string_view text(reinterpret_cast<const char*>(asset.bytes.data()),
                                    asset.bytes.size());
        constexpr std::string_view opening = "invoke(\"";
        for (std::size_t at = text.find(opening); at != std::string_view::npos;
             at = text.find(opening, at + 1)) {
            if (at > 0 && (is_name_char(text[at - 1]) || text[at - 1] == '.')) {
                continue;  // another object's invoke
            }
            const std::size_t name_start = at + opening.size();
            const std::size_t name_end = text.find('"', name_start);
            PageCall call;
            call.where = std::string(asset.path) + ":" +
                         std::to_string(1 + std::count(text.begin(), text.begin() + at, '\n'));
            call.name = std::string(text.substr(name_start, name_end - name_start));
            std::size_t next = skip_space(text, name_end + 1);
            if (next < text.size() && text[next] == ',') {
                next = skip_space(text, next + 1);
                if (text[next] == '{') {
                    call.passes_object = true;
                    call.argument_names = object_keys(text, next);
                } else {
                    call.passes_other = true;
                }
            }
            calls.push_back(std::move(call));
        }
    }
    return calls;
}

// Every "host:..." text of the shipped scripts that is no event they listen to: the window
// commands the pages invoke, directly or through a table of them.
std::vector<std::pair<std::string, std::string>> host_names() {
    std::vector<std::pair<std::string, std::string>> names;  // where, name
    for (const webview::Asset& asset : webview::embedded_assets()) {
        if (!asset.path.ends_with(".js")) {
            continue;
        }
        const std::string_view text(reinterpret_cast<const char*>(asset.bytes.data()),
                                    asset.bytes.size());
        constexpr std::string_view opening = "\"host:";
        for (std::size_t at = text.find(opening); at != std::string_view::npos;
             at = text.find(opening, at + 1)) {
            std::string_view before = text.substr(0, at);
            while (!before.empty() && std::isspace(static_cast<unsigned char>(before.back()))) {
                before.remove_suffix(1);
            }
            if (before.ends_with("listen(")) {
                continue;
            }
            const std::size_t end = text.find('"', at + 1);
            names.emplace_back(
                std::string(asset.path) + ":" +
                    std::to_string(1 + std::count(text.begin(), text.begin() + at, '\n')),
                std::string(text.substr(at + 1, end - at - 1)));
        }
    }
    return names;
}

TEST(PageCalls, EveryHostNameOfThePagesIsAHostCommand) {
    const auto names = host_names();
    EXPECT_GE(names.size(), 5U);  // the window's buttons, dragging and maximising
    const auto host = webview::host_commands();
    for (const auto& [where, name] : names) {
        EXPECT_NE(std::find(host.begin(), host.end(), name), host.end())
            << where << ": " << name << " is no host command";
    }
}

TEST(PageCalls, TheScannerReadsTheKeysOfAnObjectLiteral) {
    const std::string_view text =
        R"({ job, request: { id, start_ms, end_ms: end_ms ?? null }, seq: next(a, { b }),
            text: "x, y: z", on })";
    EXPECT_EQ(object_keys(text, 0), (std::set<std::string>{"job", "request", "seq", "text", "on"}));
}

TEST(PageCalls, EveryCallOfThePagesNamesARowAndPassesItsArguments) {
    const std::vector<PageCall> calls = page_calls();
    std::set<std::string> called;
    for (const PageCall& call : calls) {
        called.insert(call.name);
        if (call.name.starts_with(webview::host_command_prefix)) {
            continue;  // the host's own, checked above
        }
        const Row* row = find_command(call.name);
        if (row == nullptr) {
            ADD_FAILURE() << call.where << ": no command " << call.name;
            continue;
        }
        if (row->raw_body) {
            EXPECT_TRUE(call.passes_other) << call.where << ": " << call.name << " takes bytes";
            continue;
        }
        EXPECT_FALSE(call.passes_other)
            << call.where << ": " << call.name << " takes named arguments in a literal object";
        std::set<std::string> required;
        std::set<std::string> known;
        for (const Arg& arg : row->args) {
            known.emplace(arg.name);
            if (arg.kind != ArgKind::optional_u32 && arg.kind != ArgKind::optional_text) {
                required.emplace(arg.name);
            }
        }
        for (const std::string& name : call.argument_names) {
            EXPECT_TRUE(known.contains(name))
                << call.where << ": " << call.name << " has no argument " << name;
        }
        for (const std::string& name : required) {
            EXPECT_TRUE(call.argument_names.contains(name))
                << call.where << ": " << call.name << " needs " << name;
        }
    }
    // The scanner found the pages' calls, not a handful: most rows are called by name.
    EXPECT_GE(called.size(), rows().size() * 3 / 4) << calls.size() << " calls found";
}

}  // namespace
}  // namespace nurvo::dispatch
