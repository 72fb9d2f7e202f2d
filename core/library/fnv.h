#pragma once
// 64-bit FNV-1a over fields that each end with the byte 0xff; integers as their 8 bytes in
// little-endian order.

#include <cstdint>
#include <string_view>

namespace nurvo::library {

class FieldHash {
  public:
    FieldHash& add(std::uint64_t value) noexcept {
        for (int shift = 0; shift < 64; shift += 8) {
            byte(static_cast<std::uint8_t>(value >> shift));
        }
        byte(0xff);
        return *this;
    }
    FieldHash& add(std::int64_t value) noexcept { return add(static_cast<std::uint64_t>(value)); }
    FieldHash& add(std::string_view text) noexcept {
        for (const char c : text) {
            byte(static_cast<std::uint8_t>(c));
        }
        byte(0xff);
        return *this;
    }
    std::uint64_t value() const noexcept { return hash_; }

  private:
    void byte(std::uint8_t b) noexcept { hash_ = (hash_ ^ b) * 0x100000001b3ULL; }

    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

}  // namespace nurvo::library
