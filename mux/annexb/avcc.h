#pragma once
// The avcC decoder configuration record of an H.264 stream: one SPS, one PPS and 4-byte NAL
// length prefixes.

#include <cstdint>
#include <vector>

#include "mux/annexb/nal_iterator.h"
#include "mux/annexb/sps.h"

namespace nurvo::annexb {

// Both units carry their header byte and no start code. Fails as parse_sps fails on the SPS.
SpsResult<std::vector<std::uint8_t>> avcc_record(NalUnit sps, NalUnit pps);

}  // namespace nurvo::annexb
