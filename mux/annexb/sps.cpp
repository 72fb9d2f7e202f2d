/*
 * Parses an H.264 SPS into SpsInfo. Emulation-prevention bytes are removed first, and profile,
 * constraint byte and level are taken as the first three bytes. The exp-Golomb fields are then
 * read in bitstream order up to the cropping window, skipping scaling lists and
 * picture-order-count fields. The BitReader's failure state is tested after the cropping fields,
 * so a short SPS reports truncated. Width and height come from macroblock counts minus cropping,
 * scaled by crop units that depend on chroma format and field coding.
 */
#include "mux/annexb/sps.h"

#include <vector>

#include <fmt/format.h>

#include "mux/annexb/bit_reader.h"

namespace nurvo::annexb {
namespace {

// Removes the emulation-prevention byte 03 that follows two or more zero bytes.
std::vector<std::uint8_t> rbsp_of(std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> rbsp;
    rbsp.reserve(payload.size());
    unsigned zeros = 0;
    for (std::uint8_t byte : payload) {
        // Every 03 after at least two zeros is dropped and resets the count. So 00 00 03 00 00 03
        // loses both 03 bytes, while 00 03 keeps its 03.
        if (byte == 3 && zeros >= 2) {
            zeros = 0;
            continue;
        }
        zeros = (byte == 0) ? zeros + 1 : 0;
        rbsp.push_back(byte);
    }
    return rbsp;
}

bool has_chroma_fields(std::uint8_t profile) noexcept {
    switch (profile) {
        case 44:
        case 83:
        case 86:
        case 100:
        case 110:
        case 118:
        case 122:
        case 128:
        case 134:
        case 138:
        case 139:
        case 244:
            return true;
        default:
            return false;
    }
}

void skip_scaling_list(BitReader& reader, unsigned entries) noexcept {
    std::int64_t last = 8;
    std::int64_t next = 8;
    for (unsigned i = 0; i < entries && !reader.failed(); ++i) {
        // Once a delta makes the next scale 0, the rest of the list reads no more codes. Delta -8
        // from 8 ends a 16-entry list after one code. The modulo keeps negative sums in 0 to 255:
        // 8 - 10 gives -2 % 256 = -2, then 254.
        if (next != 0) {
            std::int64_t delta = reader.se();
            next = ((last + delta) % 256 + 256) % 256;
        }
        if (next != 0) {
            last = next;
        }
    }
}

}  // namespace

std::string SpsError::message() const {
    switch (kind_) {
        case not_sps:
            return "NAL unit is not an SPS";
        case truncated:
            return "SPS is truncated";
        case unsupported:
            return fmt::format("unsupported SPS feature: {}", feature_);
    }
    // Reached only for a kind value outside the enumerators.
    return "SPS is truncated";
}

SpsResult<SpsInfo> parse_sps(NalUnit unit) {
    // The low five bits of the header are nal_unit_type; only type 7 is accepted.
    if (unit.empty() || (unit[0] & 0x1F) != 7) {
        return tl::unexpected(SpsError(SpsError::not_sps));
    }
    const std::vector<std::uint8_t> rbsp = rbsp_of(unit.subspan(1));
    // Three fixed bytes plus at least one byte for the exp-Golomb fields that follow.
    if (rbsp.size() < 4) {
        return tl::unexpected(SpsError(SpsError::truncated));
    }
    SpsInfo info;
    info.profile = rbsp[0];
    info.constraint_flags = rbsp[1];
    info.level = rbsp[2];

    BitReader reader(rbsp, 3);
    reader.ue();  // seq_parameter_set_id
    bool separate_colour_planes = false;
    if (has_chroma_fields(info.profile)) {
        info.chroma_format = reader.ue();
        if (info.chroma_format == 3) {
            separate_colour_planes = reader.bit() == 1;
        }
        info.luma_bit_depth = reader.ue() + 8;
        info.chroma_bit_depth = reader.ue() + 8;
        reader.bit();             // qpprime_y_zero_transform_bypass_flag
        if (reader.bit() == 1) {  // seq_scaling_matrix_present_flag
            // 4:4:4 adds four lists. The first six are 4x4 lists of 16 entries, the rest 8x8 lists
            // of 64.
            const unsigned lists = info.chroma_format == 3 ? 12 : 8;
            for (unsigned i = 0; i < lists && !reader.failed(); ++i) {
                if (reader.bit() == 1) {
                    skip_scaling_list(reader, i < 6 ? 16 : 64);
                }
            }
        }
    }

    reader.ue();  // log2_max_frame_num_minus4
    const std::uint32_t pic_order_cnt_type = reader.ue();
    if (pic_order_cnt_type == 0) {
        reader.ue();  // log2_max_pic_order_cnt_lsb_minus4
    } else if (pic_order_cnt_type == 1) {
        reader.bit();  // delta_pic_order_always_zero_flag
        reader.se();   // offset_for_non_ref_pic
        reader.se();   // offset_for_top_to_bottom_field
        const std::uint32_t cycle = reader.ue();
        for (std::uint32_t i = 0; i < cycle && !reader.failed(); ++i) {
            reader.se();  // offset_for_ref_frame
        }
    } else if (pic_order_cnt_type > 2 && !reader.failed()) {
        return tl::unexpected(SpsError(SpsError::unsupported, "pic_order_cnt_type > 2"));
    }

    reader.ue();   // max_num_ref_frames
    reader.bit();  // gaps_in_frame_num_value_allowed_flag
    const std::uint32_t width_in_mbs_minus1 = reader.ue();
    const std::uint32_t height_in_map_units_minus1 = reader.ue();
    const std::uint32_t frame_mbs_only = reader.bit();
    if (frame_mbs_only == 0) {
        reader.bit();  // mb_adaptive_frame_field_flag
    }
    reader.bit();  // direct_8x8_inference_flag
    std::uint32_t crop_left = 0;
    std::uint32_t crop_right = 0;
    std::uint32_t crop_top = 0;
    std::uint32_t crop_bottom = 0;
    if (reader.bit() == 1) {  // frame_cropping_flag
        crop_left = reader.ue();
        crop_right = reader.ue();
        crop_top = reader.ue();
        crop_bottom = reader.ue();
    }
    if (reader.failed()) {
        return tl::unexpected(SpsError(SpsError::truncated));
    }

    // All in 32-bit unsigned arithmetic, which wraps rather than overflows.
    const std::uint32_t field_factor = 2u - frame_mbs_only;
    const bool full_chroma_grid =
        separate_colour_planes || info.chroma_format == 0 || info.chroma_format == 3;
    const std::uint32_t crop_unit_x = full_chroma_grid ? 1u : 2u;
    std::uint32_t crop_unit_y = field_factor;
    if (!separate_colour_planes && info.chroma_format == 1) {
        crop_unit_y = field_factor * 2u;
    }
    // Example: 1080p 4:2:0 frame coding has 120 macroblocks wide and 68 map units high, giving
    // 1920 and 1088. crop_unit_y is 2 and crop_bottom is 4, so the height is 1088 - 8 = 1080.
    info.width = (width_in_mbs_minus1 + 1u) * 16u - crop_unit_x * (crop_left + crop_right);
    info.height = (height_in_map_units_minus1 + 1u) * field_factor * 16u -
                  crop_unit_y * (crop_top + crop_bottom);
    return info;
}

}  // namespace nurvo::annexb
