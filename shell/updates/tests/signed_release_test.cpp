// The release signature check against keys and signatures made by the minisign tool, which also
// checks every signature we accept.
#include "shell/updates/signed_release.h"

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"
#include "shell/updates/tests/signing.h"

namespace nurvo::updates {
namespace {

using testing::SigningKey;

// Checks verify_release_signature against key pairs and signatures that the minisign tool makes
// while the test runs, and skips where that tool cannot run. Each case signs the same installer
// file with some trusted comment, then verifies a chosen content against an expected version.
// Acceptance requires a prehashed signature by the program's key over exactly those bytes, with a
// trusted comment whose version field names the expected version. Any extra comment fields are
// allowed. Every accepted case is verified a second time by minisign over the same bytes.
[[maybe_unused]] std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ReleaseSignature, OnlyAPrehashedSignatureOfTheExactBytesAndVersionIsAccepted) {
#ifdef _WIN32
    GTEST_SKIP() << "minisign runs natively only";
#else
    if (!testing::run("minisign -v")) {
        GTEST_SKIP() << "minisign is not available here";
    }
    nurvo::testing::TempDir dir;
    SigningKey key(dir.path(), "update");
    SigningKey other(dir.path(), "other");
    ASSERT_TRUE(key.made() && other.made());
    const std::string installer = "installer bytes \x01\x02\x03";
    nurvo::testing::write_file(dir / "installer", installer);
    std::string flipped = installer;
    // flipped differs from the signed bytes in one bit of a single byte.
    flipped[3] ^= 0x01;

    struct Case {
        std::string name;
        std::string signature;
        std::string content;
        // The version the caller expects; a signature whose trusted comment says 1.1.9 fails a
        // check for 1.2.0.
        std::string version;
        std::optional<UpdaterErrorKind> error;  // none: accepted
    } cases[] = {
        {"good", key.sign(dir / "installer", "version:1.2.0"), installer, "1.2.0", std::nullopt},
        {"more fields", key.sign(dir / "installer", "time:1\tversion:1.2.0"), installer, "1.2.0",
         std::nullopt},
        {"flipped byte", key.sign(dir / "installer", "version:1.2.0"), flipped, "1.2.0",
         UpdaterErrorKind::signature_invalid},
        {"another key", other.sign(dir / "installer", "version:1.2.0"), installer, "1.2.0",
         UpdaterErrorKind::signature_invalid},
        {"legacy", key.sign(dir / "installer", "version:1.2.0", true), installer, "1.2.0",
         UpdaterErrorKind::signature_invalid},
        {"older version", key.sign(dir / "installer", "version:1.1.9"), installer, "1.2.0",
         UpdaterErrorKind::signature_invalid},
        {"no version", key.sign(dir / "installer", "made by hand"), installer, "1.2.0",
         UpdaterErrorKind::signature_invalid},
        {"not base64", "%%%", installer, "1.2.0", UpdaterErrorKind::signature_decode},
        {"empty", "", installer, "1.2.0", UpdaterErrorKind::signature_decode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = verify_release_signature(key.public_key_text(), c.signature,
                                                     bytes_of(c.content), c.version);
        // For an accepted case, the base64 signature is decoded back into a .minisig file so that
        // minisign can verify it with the public key file.
        if (!c.error) {
            ASSERT_TRUE(result) << result.error().text;
            // The tool agrees with what we accept.
            nurvo::testing::write_file(dir / "checked", c.content);
            nurvo::testing::write_file(dir / "checked.b64", c.signature);
            const std::string decode = "base64 -d '" + (dir / "checked.b64").string() + "' > '" +
                                       (dir / "checked.minisig").string() + "'";
            ASSERT_EQ(std::system(decode.c_str()), 0);
            // -H makes minisign accept only a prehashed signature, the same kind
            // verify_release_signature accepts; -q silences its output.
            EXPECT_TRUE(testing::run("minisign -V -H -q -p '" + key.public_key_path().string() +
                                     "' -m '" + (dir / "checked").string() + "'"));
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, *c.error) << result.error().text;
        }
    }
    // A key text too short to be a public key fails verification even with the good case's
    // signature; the error kind is left unchecked.
    const auto bad_key =
        verify_release_signature("AAAA", cases[0].signature, bytes_of(installer), "1.2.0");
    ASSERT_FALSE(bad_key);
#endif
}

}  // namespace
}  // namespace nurvo::updates
