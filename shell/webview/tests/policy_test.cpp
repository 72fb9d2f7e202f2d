// The pages' policy, exactly, per host; the script hashes against Python's hashlib.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "shell/webview/policy.h"
#include "shell/webview/sha256.h"

namespace nurvo::webview {
namespace {

// The whole policy string is compared, so any change to a directive's order, spacing or source
// list fails here; each hash is inserted verbatim after 'sha256-', in the order given, and appears
// in script-src and nowhere else.
TEST(Policy, LinuxHostWithHashesOnlyInScriptSrc) {
    const std::vector<std::string> hashes{"AAAA", "BBBB"};
    EXPECT_EQ(content_security_policy(linux_origins(), hashes),
              "default-src 'none'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; "
              "style-src 'self' 'unsafe-inline'; img-src 'self' data: nurvo: nurvo://localhost; "
              "media-src nurvo: nurvo://localhost; font-src 'self'; "
              "connect-src ipc: ipc://localhost; object-src 'none'; base-uri 'none'; "
              "form-action 'none'; frame-src 'none'; frame-ancestors 'none'; "
              "worker-src 'none'; manifest-src 'none'");
}

// A loopback media origin is appended after the custom-scheme sources of both img-src and
// media-src; each search includes the trailing semicolon, so the loopback must be the last source
// of its directive.
TEST(Policy, LinuxLoopbackOriginJoinsImagesAndMedia) {
    Origins origins = linux_origins();
    origins.media_loopback = "http://127.0.0.1:40123";
    // An empty hash list still yields a complete policy; only the loopback part is checked here.
    const std::string policy = content_security_policy(origins, {});
    EXPECT_NE(policy.find("img-src 'self' data: nurvo: nurvo://localhost http://127.0.0.1:40123;"),
              std::string::npos)
        << policy;
    EXPECT_NE(policy.find("media-src nurvo: nurvo://localhost http://127.0.0.1:40123;"),
              std::string::npos)
        << policy;
}

TEST(Policy, WindowsHost) {
    const std::vector<std::string> hashes{"CCCC"};
    EXPECT_EQ(content_security_policy(windows_origins(), hashes),
              "default-src 'none'; script-src 'self' 'sha256-CCCC'; "
              "style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data: nurvo: http://nurvo.localhost; "
              "media-src nurvo: http://nurvo.localhost; font-src 'self'; "
              "connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; "
              "form-action 'none'; frame-src 'none'; frame-ancestors 'none'; "
              "worker-src 'none'; manifest-src 'none'");
}

// SHA-256 pads with one 0x80 byte and an 8-byte length, so 55 bytes just fit one 64-byte block
// (55+1+8=64), 56 bytes spill into a second block, and 64 bytes need a whole padding block of
// their own.
TEST(Policy, ScriptHashesMatchPython) {
    // Lengths around the padding block edges (55, 56, 64) and a multi-byte text.
    const std::vector<std::string> scripts{"",
                                           "window.x = 1;",
                                           std::string(55, 'a'),
                                           std::string(56, 'b'),
                                           std::string(64, 'c'),
                                           std::string(1000, 'd'),
                                           "document.title = \"\u00e9\";"};
    // Each script goes into its own file so Python reads the exact bytes, including the two-byte
    // UTF-8 form of the accented letter.
    testing::TempDir dir;
    std::string program =
        "import base64, hashlib, sys\n"
        "for path in sys.argv[1:]:\n"
        "    data = open(path, 'rb').read()\n"
        "    print(base64.b64encode(hashlib.sha256(data).digest()).decode())\n";
    testing::write_file(dir / "hash.py", program);
    std::vector<std::string> arguments;
    // Python prints one line per argument in argv order, so output line i belongs to scripts[i].
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const auto path = dir / ("script" + std::to_string(i));
        testing::write_file(path, scripts[i]);
        arguments.push_back(path.string());
    }
    const auto result = testing::run_python(dir / "hash.py", arguments);
    // Without a runnable Python the test is skipped rather than failed.
    if (!result) {
        GTEST_SKIP() << "python3 cannot be run here";
    }
    // A failing script is reported with its output before the hashes are compared.
    ASSERT_EQ(result->exit_code, 0) << result->output;
    std::string expected;
    for (const std::string& script : scripts) {
        // Lines are joined with "\n" to match what print writes, including a final newline after
        // the last hash.
        expected += script_hash(script) + "\n";
    }
    EXPECT_EQ(result->output, expected);
}

}  // namespace
}  // namespace nurvo::webview
