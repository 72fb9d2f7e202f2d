/*
 * Parses an update manifest's JSON text into a Manifest and picks out one platform's release.
 * read_manifest checks the size, parses, refuses repeated keys, requires a version string that
 * parse_version accepts, and takes optional notes. It then hands the asked platform's entry to
 * read_platform, which copies the manifest's version and notes into the Release. Errors from the
 * JSON reader and the helpers are forwarded unchanged. A manifest without an entry for the
 * platform still succeeds, with no release.
 */
#include "shell/updates/manifest.h"

#include <fmt/format.h>

#include <set>

#include "core/json/errors.h"
#include "core/json/parse.h"
#include "shell/updates/version.h"

namespace nurvo::updates {

namespace {

// An object's members, refusing a repeated key.
Result<void> unique_keys(const json::Value& object) {
    // insert's second member is false when the key is already present, so {"a":1,"a":2} fails at
    // the second "a", reported with that key and its end position.
    std::set<std::string_view> seen;
    for (const auto& member : object.members()) {
        if (!seen.insert(member.key).second) {
            return fail(json::duplicate_field(member.key, member.key_end));
        }
    }
    return {};
}

// Finds `key` and checks its kind. An absent key is reported as missing at the object's end, and a
// present key of another kind is reported as invalid_type using the `expected` wording.
Result<const json::Value*> object_member(const json::Value& object, std::string_view key,
                                         json::Kind kind, std::string_view expected) {
    const json::Value* value = object.find(key);
    if (value == nullptr) {
        return fail(json::missing_field(key, object.end()));
    }
    if (value->kind() != kind) {
        return fail(json::invalid_type(*value, expected));
    }
    return value;
}

Result<Release> read_platform(const json::Value& entry, const Manifest& manifest) {
    if (!entry.is_object()) {
        return fail(json::invalid_type(entry, "struct PlatformRelease"));
    }
    if (auto unique = unique_keys(entry); !unique) {
        return fail(std::move(unique.error()));
    }
    auto url = object_member(entry, "url", json::Kind::string, "a string");
    if (!url) {
        return fail(std::move(url.error()));
    }
    auto signature = object_member(entry, "signature", json::Kind::string, "a string");
    if (!signature) {
        return fail(std::move(signature.error()));
    }
    const std::string& url_text = (*url)->as_string();
    if (!url_text.starts_with("https://") || url_text.size() == 8) {
        return fail(fmt::format("the update's address is not https: {}", url_text),
                    ErrorKind::invalid_data);
    }
    // The bound counts the signature text's bytes: 4096 passes and 4097 fails.
    if ((*signature)->as_string().size() > max_signature_bytes) {
        return fail("the update's signature is too long", ErrorKind::invalid_data);
    }
    // The Release takes version and notes from `manifest`, so read_manifest must fill those before
    // calling this.
    return Release{manifest.version, manifest.notes, url_text, (*signature)->as_string()};
}

}  // namespace

Result<Manifest> read_manifest(std::string_view text, std::string_view platform) {
    // Checked before parsing, so text over 1 << 20 = 1048576 bytes never reaches the parser.
    if (text.size() > max_manifest_bytes) {
        return fail("the update manifest is too large", ErrorKind::invalid_data);
    }
    auto tree = json::parse(text, json::Form::pipe);
    if (!tree) {
        return fail(std::move(tree.error()));
    }
    if (!tree->is_object()) {
        return fail(json::invalid_type(*tree, "struct Manifest"));
    }
    // Duplicates are refused before any field is read, so find() never has to choose between two
    // values.
    if (auto unique = unique_keys(*tree); !unique) {
        return fail(std::move(unique.error()));
    }
    Manifest manifest;
    auto version = object_member(*tree, "version", json::Kind::string, "a string");
    if (!version) {
        return fail(std::move(version.error()));
    }
    manifest.version = (*version)->as_string();
    // parse_version only decides validity; the stored version stays the raw text.
    if (!parse_version(manifest.version)) {
        return fail(fmt::format("the update manifest's version is not X.Y.Z: {}", manifest.version),
                    ErrorKind::invalid_data);
    }
    // An absent "notes" and a null one both leave notes empty; any other non-string value fails.
    if (const json::Value* notes = tree->find("notes"); notes != nullptr && !notes->is_null()) {
        if (!notes->is_string()) {
            return fail(json::invalid_type(*notes, "a string"));
        }
        manifest.notes = notes->as_string();
    }
    auto platforms = object_member(*tree, "platforms", json::Kind::object, "a map");
    if (!platforms) {
        return fail(std::move(platforms.error()));
    }
    // Only the map's own keys are checked here. An entry's inner keys are checked in
    // read_platform, and only for the asked platform.
    if (auto unique = unique_keys(**platforms); !unique) {
        return fail(std::move(unique.error()));
    }
    // Entries for other platforms are never read, so a malformed entry for another platform does
    // not fail this call.
    if (const json::Value* entry = (*platforms)->find(platform); entry != nullptr) {
        auto release = read_platform(*entry, manifest);
        if (!release) {
            return fail(std::move(release.error()));
        }
        manifest.release = std::move(*release);
    }
    return manifest;
}

}  // namespace nurvo::updates
