#pragma once
// Splits an H.264 Annex-B byte stream into NAL units at its 00 00 01 start codes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace nurvo::annexb {

// One NAL unit: header byte included, start code excluded. Borrowed from the input.
using NalUnit = std::span<const std::uint8_t>;

struct NalIterator {
    std::span<const std::uint8_t> input;  // borrowed
    std::size_t position = 0;             // first byte after the last start code
    bool active = false;
};

// Positions the iterator just after the first start code; bytes before it are ignored. Input
// without a start code yields nothing.
NalIterator nal_units(std::span<const std::uint8_t> bytes) noexcept;

// The next unit, with the zero byte of a four-byte start code and trailing zero bytes left out.
// Two adjacent start codes give an empty unit.
std::optional<NalUnit> next_nal(NalIterator& iterator) noexcept;

}  // namespace nurvo::annexb
