/*
 * Helpers behind the pipe-record tests. Each edit parses a JSON object text in the pipe form,
 * changes its member list in place through `edited` and writes it back compactly, so a test can
 * derive reordered, incomplete or duplicated inputs from one valid text. Error texts are compared
 * by dropping the trailing position and matching the rest against a pattern with '*' wildcards. A
 * test text that does not parse throws std::runtime_error, which fails the test instead of
 * producing a value.
 */
#include "ipc/wire/tests/wire_testing.h"

#include <algorithm>
#include <stdexcept>

namespace nurvo::ipc::testing {

std::string without_position(std::string_view message) {
    const std::size_t at = message.rfind(" at line ");
    return std::string(at == std::string_view::npos ? message : message.substr(0, at));
}

bool matches(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) {
        return text.empty();
    }
    // A star tries every split: first matching nothing, then skipping 1, 2, … characters up to the
    // whole rest; "a*c" against "abbc" succeeds when the star skips 2.
    if (pattern.front() == '*') {
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (matches(pattern.substr(1), text.substr(skip))) {
                return true;
            }
        }
        return false;
    }
    return !text.empty() && text.front() == pattern.front() &&
           matches(pattern.substr(1), text.substr(1));
}

namespace {

json::Value parsed(std::string_view text) {
    auto tree = json::parse(text, json::Form::pipe);
    if (!tree) {
        throw std::runtime_error("test text does not parse: " + tree.error().message);
    }
    return std::move(*tree);
}

}  // namespace

std::string edited(std::string_view object, const std::function<void(json::Value&)>& edit) {
    json::Value tree = parsed(object);
    edit(tree);
    std::string text;
    json::write(text, tree, json::Layout::compact);
    return text;
}

std::string without(std::string_view object, std::string_view key) {
    return edited(object, [&](json::Value& tree) {
        auto& members = tree.members_mut();
        std::erase_if(members, [&](const json::Member& member) { return member.key == key; });
    });
}

std::string with(std::string_view object, std::string_view key, std::string_view value) {
    return edited(object, [&](json::Value& tree) {
        auto& members = tree.members_mut();
        for (json::Member& member : members) {
            if (member.key == key) {
                member.value = parsed(value);
                return;
            }
        }
        // Only reached when no member had the key; the middle braces value-initialise the member's
        // second field.
        members.push_back(json::Member{std::string(key), {}, parsed(value)});
    });
}

std::string inserted(std::string_view object, std::size_t index, std::string_view key,
                     std::string_view value) {
    return edited(object, [&](json::Value& tree) {
        auto& members = tree.members_mut();
        const auto at =
            members.begin() + static_cast<std::ptrdiff_t>(std::min(index, members.size()));
        members.insert(at, json::Member{std::string(key), {}, parsed(value)});
    });
}

std::string reversed(std::string_view object) {
    return edited(object, [](json::Value& tree) {
        std::reverse(tree.members_mut().begin(), tree.members_mut().end());
    });
}

std::string as_array(std::string_view object, std::size_t drop_last) {
    const json::Value tree = parsed(object);
    std::vector<json::Value> items;
    for (const json::Member& member : tree.members()) {
        items.push_back(member.value);
    }
    // A drop_last larger than the count leaves an empty array instead of wrapping the unsigned
    // size below zero.
    items.resize(items.size() - std::min(drop_last, items.size()));
    std::string text;
    json::write(text, json::Value::array(std::move(items)), json::Layout::compact);
    return text;
}

}  // namespace nurvo::ipc::testing
