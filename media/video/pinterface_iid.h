#pragma once
// Interface identifiers of parameterised Windows Runtime interfaces (a TypedEventHandler of one
// sender type, for example), which no header carries: the documented name-based rule hashes the
// type's signature text with SHA-1 under the Windows Runtime's namespace identifier.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nurvo::video {

struct Guid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    bool operator==(const Guid&) const = default;
};

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", with or without braces, either case.
std::optional<Guid> parse_guid(std::string_view text);
// Lower case, without braces.
std::string guid_text(const Guid& guid);
// "{…}" as a signature writes an identifier.
std::string guid_signature(const Guid& guid);

// The identifier of the type whose signature is `signature`, for example
// "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(…;{…});cinterface(IInspectable))".
Guid parameterised_iid(std::string_view signature);

}  // namespace nurvo::video
