/*
 * Walks H.264 Annex-B bytes one NAL unit at a time with the annexb iterator. find_parameter_sets
 * only picks out SPS and PPS. rewrite also sorts each unit: parameter sets are set aside,
 * delimiters and filler are dropped, and the rest are copied into a payload with length prefixes.
 */
#include "media/video/annexb_rewrite.h"

#include <cstring>

namespace nurvo::video {
namespace {

enum : std::uint8_t {
    nal_idr = 5,
    nal_sps = 7,
    nal_pps = 8,
    nal_access_unit_delimiter = 9,
    nal_filler = 12,
};

std::uint8_t nal_type(annexb::NalUnit unit) noexcept {
    // The low five bits of the first byte are the unit type; an empty unit maps to 0, which
    // matches none of the types above.
    return unit.empty() ? 0 : static_cast<std::uint8_t>(unit[0] & 0x1F);
}

}  // namespace

ParameterSets find_parameter_sets(std::span<const std::uint8_t> bytes) {
    ParameterSets sets;
    annexb::NalIterator it = annexb::nal_units(bytes);
    while (const std::optional<annexb::NalUnit> unit = annexb::next_nal(it)) {
        // A later SPS or PPS overwrites an earlier one, so the last of each wins.
        if (nal_type(*unit) == nal_sps && !unit->empty()) {
            sets.sps = *unit;
        } else if (nal_type(*unit) == nal_pps && !unit->empty()) {
            sets.pps = *unit;
        }
    }
    return sets;
}

RewrittenOutput AnnexBRewriter::rewrite(std::span<const std::uint8_t> output) {
    RewrittenOutput out;
    annexb::NalIterator it = annexb::nal_units(output);
    // With no start code the payload is a plain copy, with keyframe false and no parameter sets.
    if (!it.active) {
        out.payload = SharedBytes::copy_of(output);
        return out;
    }
    // Clearing keeps the vector's capacity, so later calls reuse it instead of allocating.
    kept_.clear();
    std::size_t size = 0;
    while (const std::optional<annexb::NalUnit> unit = annexb::next_nal(it)) {
        // Inside this switch, continue skips the unit entirely, while break falls through to
        // keeping it.
        switch (unit->empty() ? 0 : nal_type(*unit)) {
            case nal_sps:
                out.sps = *unit;
                continue;
            case nal_pps:
                out.pps = *unit;
                continue;
            case nal_access_unit_delimiter:
            case nal_filler:
                continue;
            case nal_idr:
                out.keyframe = true;
                break;
            default:
                break;
        }
        kept_.push_back(*unit);
        // Each kept unit costs a 4-byte prefix plus its bytes: units of 10 and 300 bytes make 318.
        size += 4 + unit->size();
    }
    // The buffer is exactly size bytes long and is filled in place, in the order the units were
    // kept.
    out.payload = SharedBytes::make(size, [&](std::span<std::uint8_t> buffer) {
        std::uint8_t* at = buffer.data();
        for (const annexb::NalUnit unit : kept_) {
            // The prefix is written big-endian: a 300-byte unit gets 00 00 01 2C.
            const auto length = static_cast<std::uint32_t>(unit.size());
            at[0] = static_cast<std::uint8_t>(length >> 24);
            at[1] = static_cast<std::uint8_t>(length >> 16);
            at[2] = static_cast<std::uint8_t>(length >> 8);
            at[3] = static_cast<std::uint8_t>(length);
            // The memcpy is skipped for an empty unit, whose data pointer may be null.
            if (!unit.empty()) {
                std::memcpy(at + 4, unit.data(), unit.size());
            }
            at += 4 + unit.size();
        }
    });
    return out;
}

}  // namespace nurvo::video
