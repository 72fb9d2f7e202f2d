// The request server's answer to one line, without a transport: what reaches the handler and
// what goes back.
#include "ipc/request_server.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// GCC 12 takes optional strings copied into the requests' variants for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace nurvo::ipc {
namespace {

TEST(RequestLine, HandsTheReadRequestToTheHandlerAndWritesItsResponse) {
    std::vector<Request> seen;
    const RequestHandler handler = [&](Request request) {
        seen.push_back(request);
        return Response{Response::Error{std::string(request.command())}};
    };
    const struct {
        std::string line;
        std::optional<Request> handed;  // none: the handler is not called
        std::string answer;
    } cases[] = {
        {R"({"cmd":"save_clip","seconds":30})", Request{Request::SaveClip{30}},
         R"({"kind":"error","message":"save_clip"})"},
        {R"(["open_url","x"])", Request{Request::OpenUrl{"x"}},
         R"({"kind":"error","message":"open_url"})"},
        {R"({"cmd":"save_clip","seconds":-1})", std::nullopt,
         R"({"kind":"error","message":"bad request: invalid value: integer `-1`, expected u32 at line 1 column 31"})"},
        {R"({"cmd":"ping"} x)", std::nullopt,
         R"({"kind":"error","message":"bad request: trailing characters at line 1 column 16"})"},
    };
    for (const auto& c : cases) {
        seen.clear();
        auto answer = answer_request_line(handler, c.line);
        ASSERT_TRUE(answer.has_value()) << c.line;
        EXPECT_EQ(*answer, c.answer) << c.line;
        if (c.handed) {
            ASSERT_EQ(seen.size(), 1u) << c.line;
            EXPECT_EQ(seen.front(), *c.handed) << c.line;
        } else {
            EXPECT_TRUE(seen.empty()) << c.line;
        }
    }
}

}  // namespace
}  // namespace nurvo::ipc
