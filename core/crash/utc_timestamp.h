#pragma once
#include <cstdint>
#include <string>

namespace nurvo::crash {

// The current UTC time as YYYY-MM-DDTHH:MM:SS.mmmZ (milliseconds truncated).
std::string utc_timestamp();

// The same text for a time given as 100-nanosecond ticks since 1601-01-01 00:00 UTC. Times
// before 1970 read as 1970-01-01T00:00:00.000Z.
std::string format_utc_ticks(std::uint64_t ticks_since_1601);

}  // namespace nurvo::crash
