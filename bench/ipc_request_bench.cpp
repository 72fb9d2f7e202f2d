// Request-to-response round trips over the pipe, as the command line makes them: the request
// written and read back as JSON on both sides around the line round trip of ipc_bench.cpp, which
// runs in the same binary for comparison; and the typed layer's own share of the server's work.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ipc/request_client.h"
#include "ipc/request_server.h"

namespace {

using namespace nurvo::ipc;
namespace fs = std::filesystem;

void use_private_runtime_folder() {
    static const bool made = [] {
        std::string pattern = (fs::temp_directory_path() / "nurvo-bench-request-XXXXXX").string();
        return ::mkdtemp(pattern.data()) != nullptr &&
               ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1) == 0;
    }();
    (void)made;
}

void BM_RequestRoundTrip(benchmark::State& state) {
    use_private_runtime_folder();
    auto server = serve("nurvo-bench-request", std::make_shared<const RequestHandler>([](Request) {
                            return Response{Response::Pong{"1.1.0", protocol_number}};
                        }));
    if (!server) {
        state.SkipWithError(server.error().message.c_str());
        return;
    }
    const Request ping{Request::Ping{}};
    for (auto _ : state) {
        auto answer = request("nurvo-bench-request", ping);
        if (!answer) {
            state.SkipWithError(answer.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(answer->message.index());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestRoundTrip)->UseRealTime();

// What the typed layer adds to the server's work per request, without any I/O: reading the
// request line, the handler call and writing the answer line.
void BM_AnswerRequestLine(benchmark::State& state) {
    const RequestHandler handler = [](Request) {
        return Response{Response::Pong{"1.1.0", protocol_number}};
    };
    for (auto _ : state) {
        auto answer = answer_request_line(handler, R"({"cmd":"ping"})");
        benchmark::DoNotOptimize(answer->data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnswerRequestLine);

}  // namespace
