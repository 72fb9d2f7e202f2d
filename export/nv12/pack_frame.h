#pragma once
// Tightly packed NV12 from a decoder's frame buffer, whose rows may be padded to a stride and
// whose chroma plane may start after more rows than the picture has.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nurvo::exporter::nv12 {

// The width x height x 3 / 2 bytes of the frame: `height` luma rows of `width` bytes at 0,
// stride, 2 x stride, ..., then height / 2 chroma rows from plane_rows x stride on. None when
// the layout does not fit: width or height zero or odd, stride below the width, plane rows below
// the height, or a buffer too short for the last chroma row. Never reads outside `source`.
std::optional<std::vector<std::uint8_t>> pack_frame(std::span<const std::uint8_t> source,
                                                    std::size_t stride, std::size_t plane_rows,
                                                    std::uint32_t width, std::uint32_t height);

// The same frame for a use that ends before `source` or `scratch` changes: `source` itself when
// its rows already follow one another (stride = width, plane rows = height), else the frame
// packed into `scratch`, whose memory is reused from frame to frame. None as above.
std::optional<std::span<const std::uint8_t>> packed_view(std::span<const std::uint8_t> source,
                                                         std::size_t stride, std::size_t plane_rows,
                                                         std::uint32_t width, std::uint32_t height,
                                                         std::vector<std::uint8_t>& scratch);

// The stride and plane rows of a locked 2-D frame buffer, or none when it must not be read: a
// negative pitch (a bottom-up surface), a zero pitch, or a buffer shorter than its picture.
struct FrameLayout {
    std::size_t stride = 0;
    std::size_t plane_rows = 0;
};
std::optional<FrameLayout> locked_frame_layout(std::int64_t pitch, std::size_t buffer_length,
                                               std::uint32_t height);

}  // namespace nurvo::exporter::nv12
