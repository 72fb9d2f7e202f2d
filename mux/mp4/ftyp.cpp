/*
 * Builds the fixed ftyp box through BoxWriter: size and type, major brand, minor version, then
 * four compatible brands, 32 bytes in all.
 */
#include "mux/mp4/ftyp.h"

#include "mux/mp4/box_writer.h"

namespace nurvo::mp4 {

std::vector<std::uint8_t> write_ftyp() {
    BoxWriter writer;
    std::size_t start = writer.open("ftyp");
    writer.type("isom");
    writer.u32(0x200);
    for (const char* brand : {"isom", "iso2", "avc1", "mp41"}) {
        writer.type(brand);
    }
    writer.close(start);
    return writer.take();
}

}  // namespace nurvo::mp4
