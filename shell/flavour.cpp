/*
 * Maps the channel text compiled into the program to a build flavour, and each flavour to its
 * product name and default pipe name. Only "dev", after trimming, selects dev, and other_flavour
 * swaps the two flavours.
 */
#include "shell/flavour.h"

#include "core/support/white_space.h"

namespace nurvo::startup {

BuildFlavour flavour_of_channel(std::string_view channel) noexcept {
    return unicode::trim(channel) == "dev" ? BuildFlavour::dev : BuildFlavour::production;
}

std::string_view product_name_of(BuildFlavour flavour) noexcept {
    return flavour == BuildFlavour::dev ? "Nurvo Dev" : "Nurvo";
}

std::string_view default_pipe_name_of(BuildFlavour flavour) noexcept {
    return flavour == BuildFlavour::dev ? "nurvo-dev" : "nurvo";
}

BuildFlavour other_flavour(BuildFlavour flavour) noexcept {
    return flavour == BuildFlavour::dev ? BuildFlavour::production : BuildFlavour::dev;
}

}  // namespace nurvo::startup
