#pragma once
// A perfect hash over a fixed set of names, found while compiling: the length and three bytes of
// a name (one counted from its start, two from its end, all within the shortest name) make a
// key, and one multiplication spreads the keys over 512 slots with none shared. Looking a name
// up reads those three bytes and one slot and compares one candidate; it allocates nothing,
// whatever the name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nurvo::dispatch {

template <std::size_t N>
class NameIndex {
    static_assert(N > 0 && N < 255, "a slot holds a position below 255");

  public:
    static constexpr std::size_t slot_bits = 9;
    static constexpr std::size_t slot_count = std::size_t{1} << slot_bits;
    static constexpr std::size_t none = N;

    // Fails to compile when two names are equal or no such key tells them apart.
    consteval explicit NameIndex(const std::array<std::string_view, N>& names) : names_(names) {
        shortest_ = names[0].size();
        longest_ = names[0].size();
        for (const std::string_view name : names) {
            shortest_ = name.size() < shortest_ ? name.size() : shortest_;
            longest_ = name.size() > longest_ ? name.size() : longest_;
        }
        for (from_start_ = 0; from_start_ < shortest_; ++from_start_) {
            for (from_end_ = 0; from_end_ < shortest_; ++from_end_) {
                for (also_from_end_ = from_end_ + 1; also_from_end_ < shortest_; ++also_from_end_) {
                    if (keys_differ() && place()) {
                        return;
                    }
                }
            }
        }
        throw "no three-byte key tells these names apart";  // not a constant: the build stops
    }

    // The position of `name` among the names, or `none`.
    constexpr std::size_t find(std::string_view name) const noexcept {
        if (name.size() < shortest_ || name.size() > longest_) {
            return none;
        }
        const std::uint8_t slot = slots_[slot_of(key(name), multiplier_)];
        if (slot == 0 || names_[slot - 1U] != name) {
            return none;
        }
        return slot - 1U;
    }

  private:
    constexpr std::uint32_t key(std::string_view name) const noexcept {
        const auto at = [&name](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(name[i]));
        };
        const std::size_t last = name.size() - 1;
        return static_cast<std::uint32_t>(name.size()) | at(from_start_) << 8U |
               at(last - from_end_) << 16U | at(last - also_from_end_) << 24U;
    }

    static constexpr std::size_t slot_of(std::uint32_t key, std::uint32_t multiplier) noexcept {
        return static_cast<std::size_t>((key * multiplier) >> (32U - slot_bits));
    }

    constexpr bool keys_differ() const {
        for (std::size_t i = 0; i < N; ++i) {
            for (std::size_t j = i + 1; j < N; ++j) {
                if (key(names_[i]) == key(names_[j])) {
                    return false;
                }
            }
        }
        return true;
    }

    // Tries odd multipliers until one gives every key a slot of its own.
    constexpr bool place() {
        std::uint32_t candidate = 0x9E3779B9U;
        for (int attempt = 0; attempt < 4096; ++attempt) {
            candidate = candidate * 1664525U + 1013904223U;
            const std::uint32_t multiplier = candidate | 1U;
            std::array<std::uint8_t, slot_count> slots{};
            bool clash = false;
            for (std::size_t i = 0; i < N && !clash; ++i) {
                std::uint8_t& slot = slots[slot_of(key(names_[i]), multiplier)];
                clash = slot != 0;
                slot = static_cast<std::uint8_t>(i + 1);
            }
            if (!clash) {
                multiplier_ = multiplier;
                slots_ = slots;
                return true;
            }
        }
        return false;
    }

    std::array<std::string_view, N> names_;
    std::array<std::uint8_t, slot_count> slots_{};  // a name's position + 1; 0 for none
    std::size_t shortest_ = 0;
    std::size_t longest_ = 0;
    std::size_t from_start_ = 0;
    std::size_t from_end_ = 0;
    std::size_t also_from_end_ = 0;
    std::uint32_t multiplier_ = 1;
};

}  // namespace nurvo::dispatch
