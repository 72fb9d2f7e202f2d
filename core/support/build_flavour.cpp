/*
 * Holds the flavour in one process-wide atomic, written by set_build_flavour and read by
 * build_flavour and product_name.
 */
#include "core/support/build_flavour.h"

#include <atomic>

namespace nurvo {
namespace {

// Relaxed ordering: the value carries no other data with it, so a reader needs only to see some
// stored flavour.
std::atomic<BuildFlavour> current_flavour{BuildFlavour::production};

}  // namespace

void set_build_flavour(BuildFlavour flavour) noexcept {
    current_flavour.store(flavour, std::memory_order_relaxed);
}

BuildFlavour build_flavour() noexcept {
    return current_flavour.load(std::memory_order_relaxed);
}

std::string_view product_name() noexcept {
    return build_flavour() == BuildFlavour::dev ? "Nurvo Dev" : "Nurvo";
}

}  // namespace nurvo
