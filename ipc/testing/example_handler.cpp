#include "ipc/testing/example_handler.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc/text.h"

namespace nurvo::ipc::testing {
namespace {

constexpr int max_depth = 128;

// Walks the line with the JSON lexer: checks that it is one object no deeper than 128 levels
// and keeps the top-level "cmd" text.
class CommandFinder final : public nlohmann::json_sax<nlohmann::json> {
  public:
    std::optional<std::string> command;
    std::string error;
    bool top_is_object = false;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t& text) override {
        if (depth_ == 1 && key_is_cmd_ && !command) {
            command = text;
        }
        return value();
    }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        key_is_cmd_ = depth_ == 1 && name == "cmd";
        return true;
    }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& failure) override {
        error = failure.what();
        return false;
    }

  private:
    bool value() {
        key_is_cmd_ = false;
        return true;
    }
    bool open(bool object) {
        if (depth_ == 0) {
            top_is_object = object;
        }
        if (++depth_ > max_depth) {
            error = "recursion limit exceeded";
            return false;
        }
        key_is_cmd_ = false;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    bool key_is_cmd_ = false;
};

std::string error_answer(std::string_view message) {
    std::string answer = R"({"kind":"error","message":)";
    append_json_string(answer, message);
    answer.push_back('}');
    return answer;
}

Result<std::string> answer(std::string_view request) {
    CommandFinder finder;
    const bool parsed = nlohmann::json::sax_parse(request, &finder);
    if (!parsed) {
        return error_answer(bad_request_message(finder.error));
    }
    if (!finder.top_is_object) {
        return error_answer(bad_request_message("expected a JSON object"));
    }
    if (!finder.command) {
        return error_answer(bad_request_message("missing field `cmd`"));
    }
    if (*finder.command == "ping") {
        return std::string(pong_line);
    }
    if (*finder.command == "echo") {
        std::string echoed = R"({"kind":"echo","request":)";
        append_json_string(echoed, request);
        echoed.push_back('}');
        return echoed;
    }
    if (*finder.command == "unwritable") {
        return fail(std::string(unwritable_message));
    }
    return error_answer("unknown command");
}

}  // namespace

std::shared_ptr<const LineHandler> example_handler() {
    return std::make_shared<const LineHandler>(answer);
}

}  // namespace nurvo::ipc::testing
