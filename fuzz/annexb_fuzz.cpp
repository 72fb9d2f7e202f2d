// Fuzzes the H.264 Annex-B splitter and the SPS reader on arbitrary bytes: every unit must lie
// inside the input without a start code or trailing zero, and every SPS that parses must give an
// avcC record of the announced layout.

#include <cstdint>
#include <span>

#include "fuzz/require.h"
#include "mux/annexb/avcc.h"
#include "mux/annexb/nal_iterator.h"
#include "mux/annexb/sps.h"

namespace {

using namespace nurvo;

using nurvo::fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    annexb::NalIterator units = annexb::nal_units(input);
    std::size_t previous_end = 0;
    while (std::optional<annexb::NalUnit> unit = annexb::next_nal(units)) {
        if (unit->empty()) {
            continue;
        }
        require(unit->data() >= data && unit->data() + unit->size() <= data + size, "in input");
        require(static_cast<std::size_t>(unit->data() - data) >= previous_end + 3, "after code");
        require(unit->back() != 0, "no trailing zero");
        previous_end = static_cast<std::size_t>(unit->data() - data) + unit->size();

        annexb::SpsResult<annexb::SpsInfo> info = annexb::parse_sps(*unit);
        if (!info) {
            require(!info.error().message().empty(), "error text");
            continue;
        }
        const std::uint8_t pps[] = {0x68, 0xEE, 0x3C, 0x80};
        auto record = annexb::avcc_record(*unit, pps);
        require(record.has_value(), "an SPS that parses makes a record");
        const bool extension = info->profile == 100 || info->profile == 110 ||
                               info->profile == 122 || info->profile == 144;
        require(record->size() == 11 + unit->size() + sizeof pps + (extension ? 4 : 0),
                "record size");
    }
    // The whole input as one unit too: the reader must stop cleanly on anything.
    (void)annexb::parse_sps(input);
    return 0;
}
