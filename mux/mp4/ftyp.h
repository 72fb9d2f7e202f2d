#pragma once

#include <cstdint>
#include <vector>

namespace nurvo::mp4 {

// The 32-byte ftyp box of every file: major brand isom, minor version 0x200, compatible
// brands isom, iso2, avc1, mp41.
std::vector<std::uint8_t> write_ftyp();

}  // namespace nurvo::mp4
