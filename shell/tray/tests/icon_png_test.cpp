// The carried tray image: the program's 32 px icon, byte for byte, a 32 × 32 RGBA image by Python's
// own reading.
#include <gtest/gtest.h>

#include <string>

#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "shell/tray/icon.h"

namespace nurvo::tray {
namespace {

TEST(TrayIconImage, TheScriptsPngIsCarriedAndIs32By32Rgba) {
    const auto png = icon_png();
    const std::string carried(png.begin(), png.end());
    EXPECT_EQ(carried, nurvo::testing::read_file(TRAY_ICON_PNG));

    // Decoded independently: width, height, bit depth and colour type 6 (RGBA), a clear
    // corner and an opaque centre.
    nurvo::testing::TempDir dir;
    nurvo::testing::write_file(dir / "check.py", R"(import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
idat = b""
at = 8
while at < len(data):
    length, = struct.unpack(">I", data[at:at + 4])
    kind = data[at + 4:at + 8]
    if kind == b"IDAT":
        idat += data[at + 8:at + 8 + length]
    at += 12 + length
rows = zlib.decompress(idat)
stride = 1 + 4 * width
def alpha(x, y):
    assert rows[y * stride] == 0
    return rows[y * stride + 1 + 4 * x + 3]
print(width, height, depth, colour, len(rows) == stride * height, alpha(0, 0), alpha(16, 16))
)");
    nurvo::testing::write_file(dir / "icon.png", carried);
    const auto out = nurvo::testing::run_python(dir / "check.py", {(dir / "icon.png").string()});
    if (!out) {
        GTEST_SKIP() << "python3 cannot run here";
    }
    EXPECT_EQ(out->output, "32 32 8 6 True 0 255\n");
}

}  // namespace
}  // namespace nurvo::tray
