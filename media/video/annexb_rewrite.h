#pragma once
// Encoder output to packet payload: Annex-B NAL units rewritten with 4-byte big-endian length
// prefixes in one pass, straight into the packet's own buffer. Parameter sets are set aside
// for the stream format; access unit delimiters and filler are dropped; an IDR slice makes the
// packet a keyframe. Output without any start code is taken as it is.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/media_types/shared_bytes.h"
#include "mux/annexb/nal_iterator.h"

namespace nurvo::video {

struct RewrittenOutput {
    SharedBytes payload;
    bool keyframe = false;
    // The last SPS and PPS of the output, borrowed from its bytes.
    std::optional<annexb::NalUnit> sps;
    std::optional<annexb::NalUnit> pps;
};

// Keeps its list of units between calls, so a rewrite allocates nothing but the payload.
class AnnexBRewriter {
  public:
    RewrittenOutput rewrite(std::span<const std::uint8_t> output);

  private:
    std::vector<annexb::NalUnit> kept_;
};

// The last SPS and PPS among Annex-B bytes (a sequence header).
struct ParameterSets {
    std::optional<annexb::NalUnit> sps;
    std::optional<annexb::NalUnit> pps;
};
ParameterSets find_parameter_sets(std::span<const std::uint8_t> bytes);

}  // namespace nurvo::video
