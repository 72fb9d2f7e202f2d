/*
 * Scans an Annex-B buffer for 00 00 01 start codes and hands out the bytes between them as spans
 * into the caller's buffer. nal_units finds the first start code and stores the position just
 * after it. Each next_nal call searches on from that position, trims the unit, and moves the
 * position past the following start code. When no start code is left, the iterator goes inactive.
 */
#include "mux/annexb/nal_iterator.h"

namespace nurvo::annexb {
namespace {

constexpr std::size_t not_found = static_cast<std::size_t>(-1);

// Index of the first 00 00 01 at or after `from`, or not_found.
std::size_t find_start_code(std::span<const std::uint8_t> bytes, std::size_t from) noexcept {
    for (std::size_t i = from; i + 3 <= bytes.size(); ++i) {
        // Example: for 11 22 33 00 00 01, bytes[2] is 33, so i jumps from 0 to 3, where the start
        // code is found.
        if (bytes[i + 2] > 1) {
            i += 2;  // none of the next two positions can start a code ending at i + 2
            continue;
        }
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            return i;
        }
    }
    return not_found;
}

NalUnit without_trailing_zeros(NalUnit unit) noexcept {
    std::size_t length = unit.size();
    while (length > 0 && unit[length - 1] == 0) {
        --length;
    }
    return unit.first(length);
}

}  // namespace

NalIterator nal_units(std::span<const std::uint8_t> bytes) noexcept {
    NalIterator iterator;
    iterator.input = bytes;
    std::size_t first = find_start_code(bytes, 0);
    if (first != not_found) {
        iterator.position = first + 3;
        iterator.active = true;
    }
    return iterator;
}

std::optional<NalUnit> next_nal(NalIterator& iterator) noexcept {
    if (!iterator.active) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> bytes = iterator.input;
    std::size_t start_code = find_start_code(bytes, iterator.position);
    if (start_code == not_found) {
        iterator.active = false;
        // The last unit runs to the end of the input. An empty or all-zero remainder ends
        // iteration without a unit, whereas an empty unit between adjacent start codes below is
        // still returned.
        NalUnit rest = without_trailing_zeros(bytes.subspan(iterator.position));
        if (rest.empty()) {
            return std::nullopt;
        }
        return rest;
    }
    std::size_t end = start_code;
    if (end > iterator.position && bytes[end - 1] == 0) {
        --end;  // the leading zero of a four-byte start code
    }
    NalUnit unit =
        without_trailing_zeros(bytes.subspan(iterator.position, end - iterator.position));
    iterator.position = start_code + 3;
    return unit;
}

}  // namespace nurvo::annexb
