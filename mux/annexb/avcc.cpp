#include "mux/annexb/avcc.h"

namespace nurvo::annexb {
namespace {

void append_u16(std::vector<std::uint8_t>& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// The profiles whose record carries the chroma format and bit depths.
bool has_chroma_extension(std::uint8_t profile) noexcept {
    return profile == 100 || profile == 110 || profile == 122 || profile == 144;
}

}  // namespace

SpsResult<std::vector<std::uint8_t>> avcc_record(NalUnit sps, NalUnit pps) {
    SpsResult<SpsInfo> info = parse_sps(sps);
    if (!info) {
        return tl::unexpected(info.error());
    }
    std::vector<std::uint8_t> record;
    record.reserve(11 + sps.size() + pps.size() + 4);
    record.push_back(1);  // configuration version
    record.push_back(info->profile);
    record.push_back(info->constraint_flags);
    record.push_back(info->level);
    record.push_back(0xFF);  // reserved bits, NAL length size 4
    record.push_back(0xE1);  // reserved bits, one SPS
    // 16-bit length fields: real parameter sets are a few dozen bytes long.
    append_u16(record, sps.size());
    record.insert(record.end(), sps.begin(), sps.end());
    record.push_back(1);  // one PPS
    append_u16(record, pps.size());
    record.insert(record.end(), pps.begin(), pps.end());
    if (has_chroma_extension(info->profile)) {
        record.push_back(static_cast<std::uint8_t>(0xFC | info->chroma_format));
        record.push_back(static_cast<std::uint8_t>(0xF8 | (info->luma_bit_depth - 8)));
        record.push_back(static_cast<std::uint8_t>(0xF8 | (info->chroma_bit_depth - 8)));
        record.push_back(0);  // no SPS extensions
    }
    return record;
}

}  // namespace nurvo::annexb
