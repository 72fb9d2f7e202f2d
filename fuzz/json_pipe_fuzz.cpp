// Fuzzes what the pipe does with a line: the strict JSON reader into the pipe's tree, the
// message tag, the settings record inside it; and the writers on whatever was read. Any crash,
// sanitizer report or broken round trip stops the run.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "core/json/parse.h"
#include "core/json/record.h"
#include "core/json/writer.h"
#include "fuzz/require.h"

namespace {

using namespace nurvo;

constexpr std::array<std::string_view, 19> request_tags{
    "ping",         "status",          "start_buffer",   "stop_buffer",
    "resume_auto",  "start_recording", "stop_recording", "toggle_recording",
    "running_apps", "monitors",        "show_window",    "open_url",
    "save_clip",    "list_clips",      "library",        "get_settings",
    "set_settings", "audio_devices",   "shutdown"};
constexpr json::VariantNames request_names{request_tags, request_tags, {}, 0};

using nurvo::fuzz::require;

// Whatever the reader accepted is written and read back to the same tree, and written again to
// the same bytes, in both layouts.
void check_tree_round_trip(const json::Value& tree, json::Form form) {
    for (json::Layout layout : {json::Layout::compact, json::Layout::pretty}) {
        std::string once;
        json::write(once, tree, layout);
        auto again = json::parse(once, form);
        require(again.has_value(), "our own output does not parse");
        require(*again == tree, "our own output reads as another tree");
        std::string twice;
        json::write(twice, *again, layout);
        require(once == twice, "writing is not stable");
    }
}

// A settings record that was read is written and read back equal, in both forms and layouts.
void check_settings(const json::Value& value, json::Form form) {
    auto config = config::Config::from_json(value, form);
    if (!config) {
        require(!config.error().message.empty(), "an error without text");
        return;
    }
    for (json::Form back_form : {json::Form::pipe, json::Form::pages}) {
        std::string compact;
        require(config->to_json(compact).has_value(), "a record that was read cannot be written");
        std::string pretty;
        require(config->to_json_pretty(pretty).has_value(), "pretty writing failed");
        for (const std::string* text : {&compact, &pretty}) {
            auto tree = json::parse(*text, back_form);
            require(tree.has_value(), "the settings text does not parse");
            auto back = config::Config::from_json(*tree, back_form);
            require(back.has_value(), "the settings text does not read back");
            require(*back == *config, "the settings read back differ");
        }
    }
}

void check_line(std::string_view line, json::Form form) {
    auto tree = json::parse(line, form);
    if (!tree) {
        require(tree.error().message.find(" at line ") != std::string::npos,
                "a syntax error without its position");
        return;
    }
    check_tree_round_trip(*tree, form);
    check_settings(*tree, form);
    auto tagged = json::read_tagged(*tree, "cmd", "internally tagged enum Request", request_names);
    if (!tagged) {
        return;
    }
    if (tagged->object != nullptr) {
        if (const json::Value* settings = tagged->object->find("settings")) {
            check_settings(*settings, form);
        }
    } else if (!tagged->elements.empty()) {
        check_settings(tagged->elements.front(), form);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    check_line(line, json::Form::pipe);
    check_line(line, json::Form::pages);
    return 0;
}
