// The Windows pipes: an in-process named-pipe server on discord-ipc-0 plays the Discord client
// through the handshake (with a ping), a command and a close.
#include <windows.h>
// clang-format off
#include <sddl.h>
// clang-format on

#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json/parse.h"
#include "core/os/win/wide.h"
#include "ipc/win/named_pipe.h"
#include "ipc/win/user_sid.h"
#include "shell/discord/connect.h"
#include "shell/discord/exchange.h"
#include "shell/discord/pipe_opener.h"
#include "shell/discord/win/window_process.h"

namespace nurvo::discord {
namespace {

// The server side, blocking, written from the frame format alone.
class PipeServer {
  public:
    // Owned by the user, as the Discord client's pipes are: under Wine a pipe created with the
    // default descriptor has no owner that can be read (GetSecurityInfo fails with "Invalid
    // SID"), which the owner check refuses.
    PipeServer() {
        // If the user's SID or the descriptor cannot be had, pipe_ stays invalid and created()
        // reports false, which fails the test's first assertion.
        auto sid = ipc::win::user_sid();
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!sid || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                        ipc::win::pipe_security_sddl(os::win::widen(*sid)).c_str(), SDDL_REVISION_1,
                        &descriptor, nullptr)) {
            return;
        }
        SECURITY_ATTRIBUTES attributes{};
        attributes.nLength = sizeof attributes;
        attributes.lpSecurityDescriptor = descriptor;
        // A single instance of a duplex, byte-mode, blocking pipe with 64 KiB buffers each way, so
        // only one client can be connected at a time; the descriptor is freed once the creation
        // call has returned.
        pipe_ = ::CreateNamedPipeW(L"\\\\.\\pipe\\discord-ipc-0", PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536,
                                   0, &attributes);
        ::LocalFree(descriptor);
    }
    ~PipeServer() { close(); }

    // A second call finds pipe_ already invalid and does nothing, which the destructor relies on
    // after an explicit close.
    void close() {
        if (pipe_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(pipe_);
            pipe_ = INVALID_HANDLE_VALUE;
        }
    }
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    bool created() const { return pipe_ != INVALID_HANDLE_VALUE; }

    // Blocks until a client connects; ERROR_PIPE_CONNECTED means the client got in before this
    // call, which also counts as connected.
    bool accept() {
        return ::ConnectNamedPipe(pipe_, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED;
    }

    // Reads the 8-byte header, then exactly the announced payload; any short read, from a closed
    // client or a failed ReadFile, gives nullopt.
    std::optional<std::pair<std::uint32_t, std::string>> receive() {
        std::string header = read_exactly(8);
        if (header.size() != 8) {
            return std::nullopt;
        }
        std::uint32_t opcode = 0;
        std::uint32_t length = 0;
        std::memcpy(&opcode, header.data(), 4);  // little-endian like the host
        std::memcpy(&length, header.data() + 4, 4);
        std::string payload = read_exactly(length);
        if (payload.size() != length) {
            return std::nullopt;
        }
        return std::make_pair(opcode, payload);
    }

    // Writes the header and payload in one WriteFile call in host byte order, as receive reads
    // them; the result is not checked.
    void send(std::uint32_t opcode, const std::string& payload) {
        std::string bytes(8, '\0');
        const auto length = static_cast<std::uint32_t>(payload.size());
        std::memcpy(bytes.data(), &opcode, 4);
        std::memcpy(bytes.data() + 4, &length, 4);
        bytes += payload;
        DWORD written = 0;
        ::WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }

  private:
    // Loops because a pipe read can return fewer bytes than asked for; the result is shorter than
    // count when a read fails or returns 0.
    std::string read_exactly(std::size_t count) {
        std::string data(count, '\0');
        std::size_t filled = 0;
        while (filled < count) {
            DWORD got = 0;
            if (!::ReadFile(pipe_, data.data() + filled, static_cast<DWORD>(count - filled), &got,
                            nullptr) ||
                got == 0) {
                break;
            }
            filled += got;
        }
        data.resize(filled);
        return data;
    }

    HANDLE pipe_ = INVALID_HANDLE_VALUE;
};

// The server thread scripts one session: the handshake, a ping that must be answered, READY, a
// command answered after an unrelated event, then a close frame in reply to the second command. It
// appends each frame it receives to received, which is read only after join.
TEST(WindowsPipe, HandshakePingCommandAndClose) {
    PipeServer server;
    ASSERT_TRUE(server.created());
    std::vector<std::pair<std::uint32_t, std::string>> received;
    std::thread discord([&] {
        if (!server.accept()) {
            return;
        }
        auto handshake_frame = server.receive();
        if (!handshake_frame) {
            return;
        }
        received.push_back(*handshake_frame);
        // Opcode 3 arrives before READY: the client must answer with opcode 4 echoing the payload,
        // as received[1] checks.
        server.send(3, R"({ "ping" : 1 })");
        if (auto pong = server.receive()) {
            received.push_back(*pong);
        }
        server.send(1, R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})");
        auto command = server.receive();
        if (!command) {
            return;
        }
        received.push_back(*command);
        const auto nonce = nlohmann::json::parse(command->second)["nonce"];
        server.send(1, nlohmann::json{{"evt", "ACTIVITY_JOIN"}}.dump());  // skipped
        server.send(
            1, nlohmann::json{{"cmd", "SET_ACTIVITY"}, {"evt", nullptr}, {"nonce", nonce}}.dump());
        if (auto second = server.receive()) {
            received.push_back(*second);
        }
        // Opcode 2 closes the session with a message; the client's second set_activity must fail
        // with exactly that message.
        server.send(2, R"({"code":1000,"message":"bye"})");
        // Drains until the client closes its end, so the thread ends only once the connection
        // below goes out of scope.
        while (server.receive()) {
        }
    });

    Timing timing = Timing::real();
    timing.command_timeout = 5s;
    auto opener = native_pipe_opener();
    {
        // The connection lives in this inner scope so that it is closed before join; otherwise the
        // server's drain loop would never end.
        auto connection = connect(*opener, timing, "42", 7);
        EXPECT_TRUE(connection.has_value()) << connection.error().message;
        if (connection) {
            const json::Value activity =
                *json::parse(R"({"details":"Clipping X"})", json::Form::pipe);
            auto first = set_activity(**connection, 7, activity);
            EXPECT_TRUE(first.has_value()) << first.error().message;
            auto second = set_activity(**connection, 7, activity);
            EXPECT_FALSE(second.has_value());
            EXPECT_EQ(second ? std::string() : second.error().message, "bye");
        } else {
            // Releases the server thread waiting for a client.
            ::CloseHandle(::CreateFileW(L"\\\\.\\pipe\\discord-ipc-0", GENERIC_READ | GENERIC_WRITE,
                                        0, nullptr, OPEN_EXISTING, 0, nullptr));
        }
    }
    discord.join();

    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0], std::make_pair(0u, std::string(R"({"v":1,"client_id":"42"})")));
    // The pong must carry the ping's payload unchanged, spacing included.
    EXPECT_EQ(received[1], std::make_pair(4u, std::string(R"({ "ping" : 1 })")));
    EXPECT_EQ(received[2].first, 1u);
    EXPECT_EQ(
        received[2].second,
        R"({"cmd":"SET_ACTIVITY","args":{"pid":7,"activity":{"details":"Clipping X"}},"nonce":"1"})");
    // The second command's nonce counts on from the first.
    EXPECT_EQ(nlohmann::json::parse(received[3].second)["nonce"], "2");
}

// Wine keeps PIPE_NOWAIT: a write the server never reads returns having moved nothing, and a
// peek at a pipe whose server is gone fails.
TEST(WindowsPipe, ServerThatNeverReadsThenCloses) {
    // The server answers the handshake, then reads nothing more until the client is done, and only
    // then closes its end.
    PipeServer server;
    ASSERT_TRUE(server.created());
    std::atomic<bool> client_done = false;
    std::thread discord([&] {
        if (server.accept() && server.receive()) {
            server.send(1, R"({"evt":"READY"})");
        }
        while (!client_done) {
            std::this_thread::sleep_for(10ms);
        }
        server.close();
    });
    Timing timing = Timing::real();
    timing.command_timeout = 1s;
    auto opener = native_pipe_opener();
    auto connection = connect(*opener, timing, "42", 7);
    EXPECT_TRUE(connection.has_value()) << connection.error().message;
    if (connection) {
        (*connection)->deadline = timing.now() + 500ms;
        auto written = write_frame(**connection, Opcode::frame,
                                   json::Value::string(std::string(1 << 20, 'x')));
        EXPECT_EQ(written ? std::string() : written.error().message, "Discord isn't reading");
    }
    client_done = true;
    discord.join();
    if (connection) {
        (*connection)->deadline = timing.now() + 500ms;
        // After the server has closed, the read must fail with the pipe's own error, not with the
        // timeout message.
        auto frame = read_frame(**connection);
        EXPECT_FALSE(frame.has_value());
        EXPECT_NE(frame ? std::string() : frame.error().message, "Discord didn't answer");
    }
}

// Connecting with no server started by this test must fail with an error whose message is not
// empty.
TEST(WindowsPipe, NoPipeGivesTheSystemError) {
    Timing timing = Timing::real();
    auto opener = native_pipe_opener();
    auto connection = connect(*opener, timing, "42", 7);
    ASSERT_FALSE(connection.has_value());
    EXPECT_FALSE(connection.error().message.empty());
}

TEST(WindowProcess, OwnWindowIsOurProcessAndAMissingOneIsZero) {
    // A message-only window: Wine makes those without a display.
    HWND window = ::CreateWindowExW(0, L"STATIC", L"presence test", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // window_process_id returns the owning process of a live window, and 0 once that window has
    // been destroyed.
    EXPECT_EQ(win::window_process_id(reinterpret_cast<std::intptr_t>(window)),
              ::GetCurrentProcessId());
    ::DestroyWindow(window);
    EXPECT_EQ(win::window_process_id(reinterpret_cast<std::intptr_t>(window)), 0u);
}

}  // namespace
}  // namespace nurvo::discord
