#pragma once
// The build flavour from the channel text compiled into the program, and the names of the
// other flavour that the hand-off and the migration need.

#include <string_view>

#include "core/support/build_flavour.h"

namespace nurvo::startup {

// "dev" (blanks around it aside) makes the dev flavour; any other text the production one.
BuildFlavour flavour_of_channel(std::string_view channel) noexcept;

std::string_view product_name_of(BuildFlavour flavour) noexcept;
std::string_view default_pipe_name_of(BuildFlavour flavour) noexcept;
BuildFlavour other_flavour(BuildFlavour flavour) noexcept;

}  // namespace nurvo::startup
