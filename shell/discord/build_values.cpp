/*
 * Exposes the two values that the build defines; the #error checks stop compilation when either
 * one is missing.
 */
#include "shell/discord/build_values.h"

#include "core/support/white_space.h"

#ifndef NURVO_DISCORD_APP_ID
#error "NURVO_DISCORD_APP_ID must be defined by the build"
#endif
#ifndef NURVO_DOWNLOAD_PAGE
#error "NURVO_DOWNLOAD_PAGE must be defined by the build"
#endif

namespace nurvo::discord {

std::string_view application_id() noexcept {
    // Trimming makes an id of only white space empty.
    return unicode::trim(NURVO_DISCORD_APP_ID);
}

std::string_view download_page() noexcept {
    return NURVO_DOWNLOAD_PAGE;
}

}  // namespace nurvo::discord
