#pragma once
// Strict base64 (RFC 4648 standard alphabet with "=" padding): the form signatures and keys are
// handed around in. Only the canonical encoding of some bytes is accepted: no white space, no
// missing or extra padding, no set bits in the padding.

#include <string>
#include <string_view>
#include <vector>

#include "core/support/result.h"

namespace nurvo::base64 {

// The bytes `text` encodes; fails with a short reason ("invalid character '-' at 4",
// "invalid length 5", "invalid padding").
Result<std::vector<unsigned char>> decode(std::string_view text);

}  // namespace nurvo::base64
