#pragma once
// Reads the bits of an RBSP most significant first, with the Exp-Golomb codes of H.264. Every read
// past the end, and every code with 32 or more leading zero bits, sets the failed flag and yields
// 0, so a parser can read straight through and check once.

#include <cstddef>
#include <cstdint>
#include <span>

namespace nurvo::annexb {

class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> bytes, std::size_t first_byte = 0) noexcept
        : bytes_(bytes), bit_position_(first_byte * 8) {}

    bool failed() const noexcept { return failed_; }

    std::uint32_t bit() noexcept {
        if (bit_position_ >= bytes_.size() * 8) {
            failed_ = true;
            return 0;
        }
        std::uint8_t byte = bytes_[bit_position_ / 8];
        std::uint32_t value = (byte >> (7 - bit_position_ % 8)) & 1u;
        ++bit_position_;
        return value;
    }

    // Unsigned Exp-Golomb: 2^n - 1 plus the n bits after n leading zeros and the marker bit.
    std::uint32_t ue() noexcept {
        unsigned leading_zeros = 0;
        while (true) {
            std::uint32_t b = bit();
            if (failed_) {
                return 0;
            }
            if (b == 1) {
                break;
            }
            if (++leading_zeros >= 32) {
                failed_ = true;
                return 0;
            }
        }
        std::uint32_t suffix = 0;
        for (unsigned i = 0; i < leading_zeros; ++i) {
            suffix = (suffix << 1) | bit();
        }
        if (failed_) {
            return 0;
        }
        return ((std::uint32_t{1} << leading_zeros) - 1) + suffix;
    }

    // Signed Exp-Golomb: k odd maps to (k + 1) / 2, k even to -k / 2.
    std::int64_t se() noexcept {
        std::int64_t k = ue();
        return (k % 2 == 1) ? (k + 1) / 2 : -(k / 2);
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t bit_position_ = 0;
    bool failed_ = false;
};

}  // namespace nurvo::annexb
