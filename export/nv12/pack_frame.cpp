/*
 * Copies an NV12 picture out of a padded decoder buffer into tight rows. layout_fits checks the
 * dimensions and that the last chroma row lies inside the buffer without overflowing size_t;
 * pack_into then copies the luma rows and the half-height chroma rows, each width bytes long.
 * pack_frame always copies into a new vector, packed_view hands back the source itself when it is
 * already tight, and locked_frame_layout derives the stride and plane rows from a locked buffer's
 * pitch and length.
 */
#include "export/nv12/pack_frame.h"

#include <algorithm>
#include <cstring>

namespace nurvo::exporter::nv12 {

namespace {

bool layout_fits(std::span<const std::uint8_t> source, std::size_t stride, std::size_t plane_rows,
                 std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0 || stride < width ||
        plane_rows < height) {
        return false;
    }
    // The last chroma row starts at (plane_rows + height / 2 - 1) x stride and holds width bytes.
    const std::size_t last_row = plane_rows + height / 2 - 1;
    // The first test keeps stride x last_row + width within size_t before it is computed; e.g.
    // 160x90 at stride 192 with 90 plane rows gives last_row 134 and needs 192 x 134 + 160 = 25888
    // bytes.
    return last_row <= (SIZE_MAX - width) / stride && source.size() >= width + stride * last_row;
}

// `out` holds exactly width x height x 3 / 2 bytes.
void pack_into(std::span<const std::uint8_t> source, std::size_t stride, std::size_t plane_rows,
               std::uint32_t width, std::uint32_t height, std::uint8_t* out) {
    for (std::size_t row = 0; row < height; ++row, out += width) {
        std::memcpy(out, source.data() + row * stride, width);
    }
    // NV12 chroma rows hold interleaved U and V bytes, so each is width bytes long like a luma
    // row.
    for (std::size_t row = 0; row < height / 2; ++row, out += width) {
        std::memcpy(out, source.data() + (plane_rows + row) * stride, width);
    }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> pack_frame(std::span<const std::uint8_t> source,
                                                    std::size_t stride, std::size_t plane_rows,
                                                    std::uint32_t width, std::uint32_t height) {
    if (!layout_fits(source, stride, plane_rows, width, height)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> packed(std::size_t{width} * height * 3 / 2);
    pack_into(source, stride, plane_rows, width, height, packed.data());
    return packed;
}

std::optional<std::span<const std::uint8_t>> packed_view(std::span<const std::uint8_t> source,
                                                         std::size_t stride, std::size_t plane_rows,
                                                         std::uint32_t width, std::uint32_t height,
                                                         std::vector<std::uint8_t>& scratch) {
    if (!layout_fits(source, stride, plane_rows, width, height)) {
        return std::nullopt;
    }
    const std::size_t size = std::size_t{width} * height * 3 / 2;
    // Already tight: the frame is the first size bytes of source, with no copy.
    if (stride == width && plane_rows == height) {
        return source.first(size);
    }
    scratch.resize(size);
    pack_into(source, stride, plane_rows, width, height, scratch.data());
    return std::span<const std::uint8_t>(scratch);
}

std::optional<FrameLayout> locked_frame_layout(std::int64_t pitch, std::size_t buffer_length,
                                               std::uint32_t height) {
    if (pitch <= 0) {
        return std::nullopt;
    }
    const auto stride = static_cast<std::size_t>(pitch);
    // The buffer's real length decides; a buffer shorter than the picture is refused.
    if (buffer_length / stride < std::size_t{height} * 3 / 2) {
        return std::nullopt;
    }
    // The chroma plane is taken to start two thirds of the way through the buffer's rows, but
    // never before height; e.g. pitch 256 and length 256 x 1620 give 1620 rows and 1080 plane
    // rows.
    const std::size_t plane_rows = std::max<std::size_t>(height, buffer_length / stride * 2 / 3);
    return FrameLayout{stride, plane_rows};
}

}  // namespace nurvo::exporter::nv12
