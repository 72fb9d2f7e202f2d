#pragma once
// Values compiled into this build (CMake cache values NURVO_DISCORD_APP_ID and NURVO_SITE).

#include <string_view>

namespace nurvo::discord {

// The program's Discord application id, trimmed; empty when the build carries none, and then
// there is no Rich Presence.
std::string_view application_id() noexcept;

// The product's download page: the maker's site with the path "/download".
std::string_view download_page() noexcept;

}  // namespace nurvo::discord
