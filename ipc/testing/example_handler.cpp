#include "ipc/testing/example_handler.h"

#include <string>

#include "core/json/parse.h"
#include "core/json/writer.h"

namespace nurvo::ipc::testing {
namespace {

std::string error_answer(std::string_view message) {
    std::string answer = R"({"kind":"error","message":)";
    json::write_string(answer, message);
    answer.push_back('}');
    return answer;
}

Result<std::string> answer(std::string_view request) {
    auto tree = json::parse(request, json::Form::pipe);
    if (!tree) {
        return error_answer(bad_request_message(tree.error().message));
    }
    const json::Value* command = tree->is_object() ? tree->find("cmd") : nullptr;
    if (command == nullptr || !command->is_string()) {
        return error_answer(bad_request_message("no command"));
    }
    if (command->as_string() == "ping") {
        return std::string(pong_line);
    }
    if (command->as_string() == "echo") {
        std::string echoed = R"({"kind":"echo","request":)";
        json::write_string(echoed, request);
        echoed.push_back('}');
        return echoed;
    }
    if (command->as_string() == "unwritable") {
        return fail(std::string(unwritable_message));
    }
    return error_answer("unknown command");
}

}  // namespace

std::shared_ptr<const LineHandler> example_handler() {
    return std::make_shared<const LineHandler>(answer);
}

}  // namespace nurvo::ipc::testing
