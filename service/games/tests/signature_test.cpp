/*
 * Tests verify_signature. It decodes a base64 signature file, checks it against the public key and
 * the database text, and then requires the trusted comment's version field to equal the expected
 * version as text. The same case table is run against minisign, where it is installed, to confirm
 * the cryptographic verdicts match before the version rule. Further tests cover the base64
 * decoding and the signature file name chosen by channel.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/signing/minisign.h"
#include "core/support/base64.h"
#include "core/testing/temp_dir.h"
#include "service/games/gamedb.h"

namespace nurvo::service::games {
namespace {

std::string fixture(std::string_view name) {
    return testing::read_file(testing::source_dir() / "testdata/gamedb" / name);
}

// Standard base64 with '=' padding, four characters per three bytes. Example: "hi" has no third
// byte, so its last character is '=', giving "aGk=", which the decode test reads back as "hi".
std::string encode(std::string_view bytes) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return out;
}

// The fixture must decode, since the result is dereferenced.
std::string decoded(std::string_view name) {
    return *signing::decode_base64_text(fixture(name));
}

// The v4 signature with its trusted comment changed after signing.
std::string retitled_signature() {
    // Replaces the first "version:4" (nine characters) with "version:5" and re-encodes. The
    // signature over the database still holds, so only the trusted comment's check fails.
    std::string file = decoded("v4.sig.b64");
    file.replace(file.find("version:4"), 9, "version:5");
    return encode(file);
}

// Turns the 'v' of the first "v4" in the database into 'w'. One changed byte is enough for
// signature verification to fail.
std::string changed_byte(std::string text) {
    text[text.find("v4")] = 'w';
    return text;
}

struct Case {
    std::string label;
    std::string signature;  // base64 text
    std::string db;
    std::uint32_t version;
    std::string error;  // empty: verifies
};

// The version text is compared literally. "04" and " 4" are rejected, and the message quotes
// whatever follows "version:". When there are two fields, the first decides.
std::vector<Case> cases() {
    const std::string v4 = fixture("db-v4.json");
    // Only failures from the signature itself carry this prefix. Decoding errors, such as an
    // 11-character input that is not a multiple of 4, and version errors have their own wording.
    const std::string sig = "games database signature: ";
    return {
        {"version:4", fixture("v4.sig.b64"), v4, 4, ""},
        {"surrounded by white space", "\r\n " + fixture("v4.sig.b64") + "\n", v4, 4, ""},
        {"two version fields: the first decides", fixture("v4-two.sig.b64"), v4, 4, ""},
        {"version:04", fixture("v4-zero.sig.b64"), v4, 4,
         "games database signature is for version 04, not 4"},
        {"version: 4", fixture("v4-space.sig.b64"), v4, 4,
         "games database signature is for version  4, not 4"},
        {"no version field", fixture("v4-none.sig.b64"), v4, 4,
         "games database signature has no version"},
        {"another version expected", fixture("v4.sig.b64"), v4, 5,
         "games database signature is for version 4, not 5"},
        {"legacy", fixture("v4-legacy.sig.b64"), v4, 4, sig + "legacy signatures are not accepted"},
        {"another key", fixture("v4-other-key.sig.b64"), v4, 4,
         sig + "the signature was made with another key"},
        {"a changed byte", fixture("v4.sig.b64"), changed_byte(v4), 4,
         sig + "signature verification failed"},
        {"another database", fixture("v4.sig.b64"), fixture("db-v5.json"), 4,
         sig + "signature verification failed"},
        {"a changed trusted comment", retitled_signature(), v4, 4,
         sig + "trusted comment verification failed"},
        {"not base64", "not base64!", v4, 4, "invalid base64: invalid length 11"},
        {"not UTF-8", encode("\xFF\xFE"), v4, 4, "not UTF-8 text"},
        {"not a signature file", encode("hello\n"), v4, 4, "invalid signature"},
        {"empty", "", v4, 4, "invalid signature"},
    };
}

// error() is read only when an expectation fails. ASSERT_FALSE stops the test before error() is
// read on a value.
TEST(VerifySignature, Fixtures) {
    const std::string key = fixture("key.pub.b64");
    for (const Case& c : cases()) {
        auto verified = verify_signature(key, c.signature, c.db, c.version);
        if (c.error.empty()) {
            EXPECT_TRUE(verified) << c.label << ": " << verified.error().message;
        } else {
            ASSERT_FALSE(verified) << c.label;
            EXPECT_EQ(verified.error().message, c.error) << c.label;
        }
    }
}

// "@@@@" fails while decoding, at position 0. The encoded text decodes but is no key, so it gives
// "invalid public key".
TEST(VerifySignature, KeyTexts) {
    const std::string signature = fixture("v4.sig.b64");
    const std::string db = fixture("db-v4.json");
    EXPECT_EQ(verify_signature("@@@@", signature, db, 4).error().message,
              "invalid base64: invalid character '@' at 0");
    EXPECT_EQ(
        verify_signature(encode("untrusted comment: x\nRWQ=\n"), signature, db, 4).error().message,
        "invalid public key");
    // A key file's base64 text is 152 characters long.
    EXPECT_EQ(fixture("key.pub.b64").size(), 152U);
}

// Surrounding white space, including U+3000, is trimmed. The length must be a multiple of 4, and
// the decoded bytes must be UTF-8: "caf\xC3" ends mid-sequence.
TEST(DecodeBase64Text, TrimsAndRequiresUtf8) {
    EXPECT_EQ(signing::decode_base64_text("\t aGk= \u3000").value(), "hi");
    EXPECT_EQ(signing::decode_base64_text("aGk").error().message,
              "invalid base64: invalid length 3");
    EXPECT_EQ(signing::decode_base64_text(encode("caf\xC3")).error().message, "not UTF-8 text");
}

// Only the exact text "production" selects the production file; "Production" does not. new_path
// appends ".new" to the full name.
TEST(SigFileName, ByChannel) {
    EXPECT_EQ(sig_file_name("production"), "games.json.sig");
    EXPECT_EQ(sig_file_name("Production"), "games.json.dev.sig");
    EXPECT_EQ(sig_file_name("dev"), "games.json.dev.sig");
    EXPECT_EQ(new_path("/d/games.json"), std::filesystem::path("/d/games.json.new"));
}

// minisign itself as the oracle: its verdict on each fixture (prehashed input required) equals
// ours before the version rule.
TEST(VerifySignature, AgreesWithMinisign) {
#ifdef _WIN32
    GTEST_SKIP() << "minisign runs natively only";
#else
    // Any nonzero exit, including a missing binary, skips the test.
    if (std::system("minisign -v >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "minisign is not available here";
    }
    testing::TempDir dir;
    const auto key_path = testing::source_dir() / "testdata/gamedb/key.pub";
    const auto key = signing::minisign::read_public_key(fixture("key.pub"));
    ASSERT_TRUE(key);
    // Cases whose text does not decode are skipped, because minisign needs the raw file. Our
    // verdict leaves out the version rule, so version-only failures count as valid on both sides.
    for (const Case& c : cases()) {
        const auto signature_file = signing::decode_base64_text(c.signature);
        if (!signature_file) {
            continue;
        }
        const auto signature = signing::minisign::read_signature(*signature_file);
        const bool ours =
            signature && signing::minisign::verify(*key, *signature, c.db).has_value();
        testing::write_file(dir / "db", c.db);
        testing::write_file(dir / "sig", *signature_file);
        // Paths are passed in single quotes. The key file is the same one that was read above.
        const std::string command = "minisign -V -H -q -p '" + key_path.string() + "' -m '" +
                                    (dir / "db").string() + "' -x '" + (dir / "sig").string() +
                                    "' >/dev/null 2>&1";
        // An exit status of 0 means minisign verified the signature.
        const bool theirs = std::system(command.c_str()) == 0;
        EXPECT_EQ(ours, theirs) << c.label;
    }
#endif
}

}  // namespace
}  // namespace nurvo::service::games
