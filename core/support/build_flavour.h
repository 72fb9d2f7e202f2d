#pragma once
// The process-wide build flavour: set once by the program's entry before any other component
// runs, read everywhere else. Flavour-dependent names come from here.

#include <string_view>

namespace nurvo {

enum class BuildFlavour : unsigned char {
    production,
    dev,
};

// Sets the flavour. Meant to be called once, first thing; later calls replace the value.
void set_build_flavour(BuildFlavour flavour) noexcept;

// The flavour set at start; production until then.
BuildFlavour build_flavour() noexcept;

// "Nurvo", or "Nurvo Dev" in the dev flavour: the product folder name and the name shown to
// the user.
std::string_view product_name() noexcept;

}  // namespace nurvo
