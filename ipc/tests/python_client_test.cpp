// An independent Python client on the Unix socket, served by the request server with the example
// handler, gets the same answers as ours and reads every answer (the fallback error line
// included) as valid JSON.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/testing/temp_dir.h"
#include "ipc/client.h"
#include "ipc/posix/socket_place.h"
#include "ipc/posix/unix_socket.h"
#include "ipc/posix/user_id.h"
#include "ipc/request_server.h"
#include "ipc/testing/example_handler.h"

namespace nurvo::ipc::posix {
namespace {

using namespace std::chrono_literals;
using nurvo::testing::TempDir;

// Collects the command's whole stdout through popen. It returns an empty string if popen fails,
// and leaves stderr and the exit status unchecked.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    ::pclose(pipe);
    return output;
}

TEST(PythonClient, GetsTheSameAnswersAsOurs) {
    // Skips when python3 or its json and socket modules cannot be loaded.
    if (std::system("python3 -c 'import json, socket' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 is not installed";
    }
    TempDir dir;
    const auto folder = dir / "nurvo";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    auto place = socket_place(folder, "nurvo-test", *user_id_text());
    ASSERT_TRUE(place.has_value());
    auto endpoint = listen_at(*place);
    ASSERT_TRUE(endpoint.has_value());
    auto server = serve_endpoint("nurvo-test", std::move(*endpoint), testing::example_handler());
    ASSERT_TRUE(server.has_value());

    // Covers escapes and non-ASCII text, trailing no-break space and CR, an unknown command, an
    // answer the handler cannot write, text that is not JSON, and an empty line.
    const std::vector<std::string> requests = {
        R"({"cmd":"ping"})",
        R"({"cmd":"open_url","url":"caf\u00e9 \"quoted\" \\ / ü 🎮"})",
        "{\"cmd\":\"ping\"} \u00A0\r",
        R"({"cmd":"nothing"})",
        R"({"cmd":"get_settings"})",
        "not json",
        "",
    };
    // Each entry gives the text Python sends and the number of answer lines it reads. The last
    // entry sends two requests in one write and reads two lines, which is why there is one result
    // more than there are requests.
    nlohmann::json script = nlohmann::json::array();
    for (const auto& request : requests) {
        script.push_back({{"send", request + "\n"}, {"lines", 1}});
    }
    script.push_back({{"send", "{\"cmd\":\"ping\"}\n{\"cmd\":\"status\"}\n"}, {"lines", 2}});
    nurvo::testing::write_file(dir / "requests.json", script.dump());

    const std::string output =
        run("python3 '" NURVO_SOURCE_DIR "/ipc/tests/python_client.py' '" + place->socket.string() +
            "' '" + (dir / "requests.json").string() + "'");
    const auto results = nlohmann::json::parse(output, nullptr, false);
    ASSERT_FALSE(results.is_discarded()) << output;
    ASSERT_EQ(results.size(), requests.size() + 1) << output;

    // For each request, our client's raw answer on a fresh connection must equal the raw line
    // Python read.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        auto stream = connect_at(place->socket, std::chrono::steady_clock::now() + 2s);
        ASSERT_TRUE(stream.has_value());
        auto ours = exchange_line(**stream, requests[i], std::nullopt);
        ASSERT_TRUE(ours.has_value()) << ours.error().message;
        EXPECT_EQ(results[i][0]["raw"].get<std::string>(), *ours) << requests[i];
    }

    const auto pong = nlohmann::json{{"kind", "pong"}, {"version", "1.1.0"}, {"protocol", 1}};
    // Checks that the parsed answer is an error and returns its message, or an empty string if it
    // has none.
    const auto message = [&](std::size_t request, std::size_t line = 0) {
        const auto& parsed = results[request][line]["parsed"];
        EXPECT_EQ(parsed["kind"], "error") << parsed;
        return parsed.value("message", std::string());
    };
    auto starts_with = [](const std::string& text, std::string_view head) {
        // rfind starting at 0 can match only at the start, so this is a prefix test.
        return text.rfind(head, 0) == 0;
    };
    EXPECT_EQ(results[0][0]["parsed"], pong);
    // The echo of the open_url request, read back by Python's reader, carries the same address.
    const auto echoed = nlohmann::json::parse(message(1), nullptr, false);
    EXPECT_EQ(echoed, nlohmann::json::parse(requests[1])) << message(1);
    // A request followed by a no-break space and CR is still answered as a ping.
    EXPECT_EQ(results[2][0]["parsed"], pong);
    EXPECT_TRUE(starts_with(message(3),
                            "bad request: unknown variant `nothing`, expected one of "
                            "`ping`, `status`, "))
        << message(3);
    EXPECT_EQ(message(4), testing::unwritable_message);
    EXPECT_EQ(message(5), "bad request: expected value at line 1 column 2");
    // An empty line reaches the parser as an empty document.
    EXPECT_EQ(message(6), "bad request: EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(results[7][0]["parsed"], pong);
    // The status request in the pipelined pair is answered on the second line, with its own text
    // as the error message.
    EXPECT_EQ(message(7, 1), R"({"cmd":"status"})");
}

}  // namespace
}  // namespace nurvo::ipc::posix
