/*
 * Parses and prints GUID text and works out the identifier of a parameterised interface from its
 * signature string. parameterised_iid puts the fixed namespace bytes in front of the signature,
 * hashes both with libgcrypt's SHA-1 and folds the first 16 hash bytes into a Guid, setting the
 * version and variant bits. libgcrypt is initialised once per process, on first use. The parser,
 * the printer and the hash all use one field layout: data1 from four big-endian bytes, data2 and
 * data3 from two each, and data4 from the last eight in order.
 */
#include "media/video/pinterface_iid.h"

#include <gcrypt.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include <fmt/format.h>

namespace nurvo::video {
namespace {

// The namespace identifier of Windows Runtime signatures, 11f47ad5-7b73-42c0-abae-878b1e16adee,
// in network byte order.
constexpr std::array<std::uint8_t, 16> winrt_namespace = {
    0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0, 0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee};

// libgcrypt wants one initialisation per process before any other call.
void initialise_gcrypt() {
    // call_once makes concurrent first callers wait until initialisation has finished.
    static std::once_flag once;
    std::call_once(once, [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
            std::abort();  // a library older than the headers: the build is broken
        }
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);  // nothing secret is hashed here
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

// Accepts both cases, so parse_guid takes upper- and lower-case text; any other character ends the
// parse with no result.
std::optional<std::uint8_t> hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

}  // namespace

std::optional<Guid> parse_guid(std::string_view text) {
    // Braces are stripped only as a matched pair around 36 characters; a lone brace leaves a
    // length other than 36, and the text is rejected.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        text = text.substr(1, 36);
    }
    if (text.size() != 36) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Positions 8, 13, 18 and 23 must be hyphens, which splits the 32 hex digits into groups
        // of 8, 4, 4, 4 and 12.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const std::optional<std::uint8_t> high = hex_digit(text[i]);
        // Digits are read in pairs, and the loop skips the second one of each pair; every group
        // has an even length, so a pair never straddles a hyphen.
        const std::optional<std::uint8_t> low =
            i + 1 < text.size() ? hex_digit(text[i + 1]) : std::nullopt;
        if (!high || !low) {
            return std::nullopt;
        }
        // count ends at exactly 16, because the 32 digits form 16 pairs.
        bytes[count++] = static_cast<std::uint8_t>(*high << 4 | *low);
        ++i;
    }
    Guid guid;
    // Bytes are taken in text order, so the first eight digits, read as one hexadecimal number,
    // are data1.
    guid.data1 = static_cast<std::uint32_t>(bytes[0]) << 24 |
                 static_cast<std::uint32_t>(bytes[1]) << 16 |
                 static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    guid.data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    for (std::size_t i = 0; i < 8; ++i) {
        guid.data4[i] = bytes[8 + i];
    }
    return guid;
}

std::string guid_text(const Guid& guid) {
    // Zero-padded lower-case hex in the same grouping that parse_guid reads, so
    // parse_guid(guid_text(g)) gives g back.
    return fmt::format("{:08x}-{:04x}-{:04x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                       guid.data1, guid.data2, guid.data3, guid.data4[0], guid.data4[1],
                       guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6],
                       guid.data4[7]);
}

std::string guid_signature(const Guid& guid) {
    // In fmt, a doubled brace stands for one literal brace.
    return fmt::format("{{{}}}", guid_text(guid));
}

Guid parameterised_iid(std::string_view signature) {
    initialise_gcrypt();
    // The namespace bytes come first, then the signature's bytes exactly as given, with no
    // terminator.
    std::vector<std::uint8_t> input(winrt_namespace.begin(), winrt_namespace.end());
    input.insert(input.end(), signature.begin(), signature.end());
    std::array<std::uint8_t, 20> hash{};
    // SHA-1 gives 20 bytes; only the first 16 are used.
    gcry_md_hash_buffer(GCRY_MD_SHA1, hash.data(), input.data(), input.size());
    // The first 16 bytes, read in network order, marked as a version 5 (name-based SHA-1)
    // identifier of the RFC 4122 variant.
    Guid guid;
    guid.data1 = static_cast<std::uint32_t>(hash[0]) << 24 |
                 static_cast<std::uint32_t>(hash[1]) << 16 |
                 static_cast<std::uint32_t>(hash[2]) << 8 | hash[3];
    guid.data2 = static_cast<std::uint16_t>(hash[4] << 8 | hash[5]);
    // Keeps the low four bits of byte 6 and sets the high four to 5.
    guid.data3 = static_cast<std::uint16_t>(((hash[6] & 0x0F) | 0x50) << 8 | hash[7]);
    // Keeps the low six bits of byte 8 and sets the top two bits to binary 10.
    guid.data4[0] = static_cast<std::uint8_t>((hash[8] & 0x3F) | 0x80);
    for (std::size_t i = 1; i < 8; ++i) {
        guid.data4[i] = hash[8 + i];
    }
    return guid;
}

}  // namespace nurvo::video
