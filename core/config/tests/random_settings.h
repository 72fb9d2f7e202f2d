#pragma once
// Test support: random settings records aimed at the validator: numbers at and around its
// bounds, hot-key texts good and bad, texts with white space and path separators.

#include <cstdint>
#include <random>
#include <string>

#include "core/config/config.h"

namespace nurvo::config::testing {

class RandomSettings {
  public:
    explicit RandomSettings(std::uint32_t seed) : random_(seed) {}

    // Any value of each key's type: numbers across the whole u32 range and near the validator's
    // bounds, texts with quotes, backslashes, control characters, DEL, non-ASCII and white space,
    // hot-key texts good and bad.
    Config any();

  private:
    std::uint32_t number();
    std::string text();
    std::string hotkey();
    template <class E>
    E pick(unsigned count) {
        return static_cast<E>(std::uniform_int_distribution<unsigned>(0, count - 1)(random_));
    }
    bool coin() { return std::uniform_int_distribution<int>(0, 1)(random_) == 1; }
    unsigned below(unsigned n) {
        return std::uniform_int_distribution<unsigned>(0, n - 1)(random_);
    }

    std::mt19937 random_;
};

}  // namespace nurvo::config::testing
