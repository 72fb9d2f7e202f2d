/*
 * Tests parse_sps against the ffmpeg fixtures and against parameter sets built bit by bit with
 * SpsWriter. The cases cover sizes, cropping, picture-order-count types, scaling lists, emulation
 * prevention and each error kind. main_profile_head and picture_tail write the fields before and
 * after the picture-order-count part, so each case writes only what differs. Every built SPS sets
 * vui_parameters_present_flag to 0.
 */
#include "mux/annexb/sps.h"

#include <gtest/gtest.h>

#include "mux/annexb/nal_iterator.h"
#include "mux/testing/media_fixtures.h"

namespace nurvo::annexb {
namespace {

using mux_testing::from_hex;

// Writes SPS fields bit by bit; `nal` adds the header byte, the stop bit and emulation prevention.
class SpsWriter {
  public:
    SpsWriter& u(unsigned bits, std::uint32_t value) {
        // Most significant bit first: u(3, 5) appends 1, 0, 1.
        for (unsigned i = bits; i-- > 0;) {
            bits_.push_back(((value >> i) & 1u) != 0);
        }
        return *this;
    }
    SpsWriter& ue(std::uint32_t value) {
        std::uint64_t code = std::uint64_t{value} + 1;
        unsigned length = 0;
        // length is the index of the top set bit of value + 1. ue(3) has code 4 = 100 and length
        // 2, so it writes 00100.
        while ((code >> length) > 1) {
            ++length;
        }
        for (unsigned i = 0; i < length; ++i) {
            bits_.push_back(false);
        }
        for (unsigned i = length + 1; i-- > 0;) {
            bits_.push_back(((code >> i) & 1u) != 0);
        }
        return *this;
    }
    SpsWriter& se(std::int32_t value) {
        // A positive v maps to 2v - 1 and a non-positive v to -2v, so se(7) writes ue(13) and
        // se(-3) writes ue(6). The int64 cast keeps -2 * INT32_MIN from overflowing.
        return ue(value > 0 ? static_cast<std::uint32_t>(2 * value - 1)
                            : static_cast<std::uint32_t>(-2 * static_cast<std::int64_t>(value)));
    }
    std::vector<std::uint8_t> nal(std::uint8_t header = 0x67) const {
        std::vector<bool> bits = bits_;
        // The RBSP stop bit, then zero padding to a byte boundary.
        bits.push_back(true);
        while (bits.size() % 8 != 0) {
            bits.push_back(false);
        }
        std::vector<std::uint8_t> out{header};
        unsigned zeros = 0;
        for (std::size_t i = 0; i < bits.size(); i += 8) {
            std::uint8_t byte = 0;
            for (std::size_t j = 0; j < 8; ++j) {
                byte = static_cast<std::uint8_t>(byte << 1 | (bits[i + j] ? 1 : 0));
            }
            // Inserts 03 before any byte of 0 to 3 that follows two zeros, the inverse of rbsp_of
            // in sps.cpp.
            if (zeros >= 2 && byte <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(byte);
            zeros = byte == 0 ? zeros + 1 : 0;
        }
        return out;
    }

  private:
    std::vector<bool> bits_;
};

// profile, constraint flags, level, then the fields up to pic_order_cnt_type for a profile
// without chroma fields.
SpsWriter main_profile_head(std::uint32_t pic_order_cnt_type) {
    SpsWriter w;
    // Profile 77, constraint byte 0x40, level 40, then seq_parameter_set_id 0 and
    // log2_max_frame_num_minus4 0.
    w.u(8, 77).u(8, 0x40).u(8, 40).ue(0).ue(0).ue(pic_order_cnt_type);
    return w;
}

// max_num_ref_frames onwards, for a frame of mbs_wide x map_units_high with bottom cropping.
void picture_tail(SpsWriter& w, std::uint32_t mbs_wide, std::uint32_t map_units_high,
                  std::uint32_t frame_mbs_only, std::uint32_t crop_bottom) {
    // max_num_ref_frames 1 and no frame-num gaps, then both sizes coded minus one. Field coding
    // adds mb_adaptive_frame_field_flag set to 1.
    w.ue(1).u(1, 0).ue(mbs_wide - 1).ue(map_units_high - 1).u(1, frame_mbs_only);
    if (frame_mbs_only == 0) {
        w.u(1, 1);
    }
    w.u(1, 1);  // direct_8x8_inference_flag
    if (crop_bottom == 0) {
        w.u(1, 0);
    } else {
        w.u(1, 1).ue(0).ue(0).ue(0).ue(crop_bottom);
    }
    w.u(1, 0);  // vui_parameters_present_flag
}

std::vector<std::uint8_t> sps_1080p() {
    SpsWriter w = main_profile_head(0);
    w.ue(2);  // log2_max_pic_order_cnt_lsb_minus4
    picture_tail(w, 120, 68, 1, 4);
    return w.nal();
}

TEST(ParseSps, EveryFfmpegVariantGivesFfprobesSizeAndFormat) {
    for (const auto& f : mux_testing::load_sps_table()) {
        NalIterator units = nal_units(f.annexb);
        std::optional<NalUnit> sps = next_nal(units);
        ASSERT_TRUE(sps) << f.name;
        SpsResult<SpsInfo> info = parse_sps(*sps);
        ASSERT_TRUE(info) << f.name << ": " << info.error().message();
        EXPECT_EQ(info->width, f.width) << f.name;
        EXPECT_EQ(info->height, f.height) << f.name;
        EXPECT_EQ(info->profile, f.profile) << f.name;
        EXPECT_EQ(info->level, f.level) << f.name;
        // avcC byte 2 is the profile-compatibility byte, which repeats the SPS byte after
        // profile_idc.
        EXPECT_EQ(info->constraint_flags, f.avcc.at(2)) << f.name;
        EXPECT_EQ(info->chroma_format, f.chroma_format) << f.name;
        EXPECT_EQ(info->luma_bit_depth, f.luma_bit_depth) << f.name;
        EXPECT_EQ(info->chroma_bit_depth, f.chroma_bit_depth) << f.name;
    }
}

TEST(ParseSps, SizesOfConstructedParameterSets) {
    auto poc_cycle = [] {
        SpsWriter w = main_profile_head(1);
        // A cycle of 3 offsets. 80 x 45 macroblocks give 1280 x 720 with no cropping.
        w.u(1, 0).se(-3).se(7).ue(3).se(1).se(-1).se(100);
        picture_tail(w, 80, 45, 1, 0);
        return w.nal();
    };
    auto poc_type_2_interlaced = [] {
        SpsWriter w = main_profile_head(2);
        picture_tail(w, 45, 17, 0, 2);  // 4:2:0 fields: CropUnitY = 4
        return w.nal();
    };
    auto monochrome_cropped = [] {
        SpsWriter w;
        // Profile 100 with chroma_format_idc 0, 8-bit depths and no scaling matrix, then
        // log2_max_frame_num_minus4 0 and pic_order_cnt_type 2.
        w.u(8, 100).u(8, 0).u(8, 30).ue(0).ue(0).ue(0).ue(0).u(1, 0).u(1, 0);
        w.ue(0).ue(2);
        // 5 x 3 macroblocks with frame coding, cropped 1, 2, 3, 4 at left, right, top and bottom.
        w.ue(1).u(1, 0).ue(4).ue(2).u(1, 1).u(1, 1).u(1, 1).ue(1).ue(2).ue(3).ue(4);
        return w.nal();  // 4:0:0: both crop units are 1
    };
    auto separate_planes = [] {
        SpsWriter w;
        // chroma_format_idc 3 with separate_colour_plane_flag 1 and 10-bit depths.
        w.u(8, 244).u(8, 0).u(8, 30).ue(0).ue(3).u(1, 1).ue(2).ue(2).u(1, 0).u(1, 0);
        w.ue(0).ue(2);
        // frame_mbs_only 0 makes the field factor 2, and mb_adaptive_frame_field_flag 0 follows
        // it.
        w.ue(1).u(1, 0).ue(4).ue(2).u(1, 0).u(1, 0).u(1, 1).u(1, 1).ue(1).ue(2).ue(3).ue(4);
        return w.nal();  // separate colour planes on fields: units 1 and 2
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> nal;
        std::uint32_t width;
        std::uint32_t height;
    };
    // Traces: for fields, 17 * 2 * 16 = 544, minus 4 * 2 = 536. For monochrome, 5 * 16 = 80 minus
    // 1 + 2, and 3 * 16 = 48 minus 3 + 4. For separate planes, 3 * 2 * 16 = 96 minus 2 * (3 + 4) =
    // 14.
    const Case cases[] = {
        {"1080p: 120 x 68 macroblocks, bottom crop 4", sps_1080p(), 1920, 1080},
        {"picture order count type 1 with a cycle", poc_cycle(), 1280, 720},
        {"picture order count type 2, fields", poc_type_2_interlaced(), 720, 536},
        {"monochrome", monochrome_cropped(), 80 - 3, 48 - 7},
        {"separate colour planes, fields", separate_planes(), 80 - 3, 96 - 14},
    };
    for (const Case& c : cases) {
        SpsResult<SpsInfo> info = parse_sps(c.nal);
        ASSERT_TRUE(info) << c.name << ": " << info.error().message();
        EXPECT_EQ(info->width, c.width) << c.name;
        EXPECT_EQ(info->height, c.height) << c.name;
    }
}

TEST(ParseSps, EmulationPreventionBytes) {
    // 00 00 03 loses its 03, so the level is the byte after it; 00 03 keeps it as the level.
    // The ff bytes hold the remaining fields, each coded as 0 or 1.
    SpsResult<SpsInfo> removed = parse_sps(from_hex("67 0000031e ffff"));
    ASSERT_TRUE(removed) << removed.error().message();
    EXPECT_EQ(removed->profile, 0);
    EXPECT_EQ(removed->constraint_flags, 0);
    EXPECT_EQ(removed->level, 0x1E);

    SpsResult<SpsInfo> kept = parse_sps(from_hex("67 420003 ffff"));
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_EQ(kept->profile, 0x42);
    EXPECT_EQ(kept->level, 3);
}

TEST(ParseSps, Failures) {
    // Written with a valid tail, so the unsupported error is not hidden by truncation.
    SpsWriter poc3 = main_profile_head(3);
    picture_tail(poc3, 10, 10, 1, 0);
    SpsWriter long_code;
    // The seq_parameter_set_id code has 32 leading zero bits; the case expects truncated.
    long_code.u(8, 77).u(8, 0).u(8, 30).u(32, 0).u(1, 1).u(32, 0);
    SpsWriter just_below_limit;  // 31 leading zeros still read, then the data runs out
    just_below_limit.u(8, 77).u(8, 0).u(8, 30).u(31, 0).u(1, 1).u(31, 5);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> nal;
        SpsError error;
        const char* text;
    };
    // 67 00 00 03 01 drops its 03, leaving three RBSP bytes.
    const Case cases[] = {
        {"empty unit", {}, SpsError::not_sps, "NAL unit is not an SPS"},
        {"a PPS", from_hex("68ebe3cb22c0"), SpsError::not_sps, "NAL unit is not an SPS"},
        {"an IDR slice", from_hex("6588840021"), SpsError::not_sps, "NAL unit is not an SPS"},
        {"three RBSP bytes", from_hex("67 4d401e"), SpsError::truncated, "SPS is truncated"},
        {"three after emulation prevention", from_hex("67 000003 01"), SpsError::truncated,
         "SPS is truncated"},
        {"pic_order_cnt_type 3", poc3.nal(),
         SpsError(SpsError::unsupported, "pic_order_cnt_type > 2"),
         "unsupported SPS feature: pic_order_cnt_type > 2"},
        {"32 leading zero bits", long_code.nal(), SpsError::truncated, "SPS is truncated"},
        {"31 leading zero bits, then the end", just_below_limit.nal(), SpsError::truncated,
         "SPS is truncated"},
    };
    for (const Case& c : cases) {
        SpsResult<SpsInfo> info = parse_sps(c.nal);
        ASSERT_FALSE(info) << c.name;
        // Errors are compared whole, so an unsupported error must carry the same feature text.
        EXPECT_EQ(info.error(), c.error) << c.name;
        EXPECT_EQ(info.error().message(), c.text) << c.name;
    }
}

TEST(ParseSps, EveryTruncationOfARealSpsFailsCleanly) {
    for (const auto& f : mux_testing::load_sps_table()) {
        NalIterator units = nal_units(f.annexb);
        const NalUnit sps = *next_nal(units);
        // The fields read end well before the VUI; cutting into them must say truncated.
        for (std::size_t length = 1; length < sps.size(); ++length) {
            SpsResult<SpsInfo> info = parse_sps(sps.first(length));
            // A cut past the last field read can still parse, so only failures are checked.
            if (!info) {
                EXPECT_EQ(info.error().kind(), SpsError::truncated) << f.name << " " << length;
            }
        }
    }
}

TEST(ParseSps, ScalingListsAreReadBeforeTheSize) {
    // High profile with every list present: list 0 ends early (next scale 0 at once), the 8x8
    // lists use explicit deltas, so a reader that skipped or miscounted them would misread the
    // size fields.
    SpsWriter w;
    // High profile with chroma_format_idc 1, so 8 lists, 8-bit depths, qpprime flag 0 and the
    // scaling matrix present.
    w.u(8, 100).u(8, 0).u(8, 40).ue(0).ue(1).ue(0).ue(0).u(1, 0).u(1, 1);
    w.u(1, 1).se(-8);  // list 0: delta -8 makes the next scale 0: one code only
    for (int i = 1; i < 6; ++i) {
        w.u(1, 1);
        for (int j = 0; j < 16; ++j) {
            // From 8 the scale goes 11, 9, 12 and so on and never reaches 0, so all 16 codes are
            // read.
            w.se(j % 2 == 0 ? 3 : -2);
        }
    }
    for (int i = 6; i < 8; ++i) {
        w.u(1, 1);
        for (int j = 0; j < 64; ++j) {
            // The scale climbs from 8 to 40 and back to 8 without reaching 0, so all 64 codes are
            // read.
            w.se(j < 32 ? 1 : -1);
        }
    }
    // log2_max_frame_num_minus4 0, pic_order_cnt_type 0, log2_max_pic_order_cnt_lsb_minus4 3.
    w.ue(0).ue(0).ue(3);
    picture_tail(w, 120, 68, 1, 4);
    SpsResult<SpsInfo> info = parse_sps(w.nal());
    ASSERT_TRUE(info) << info.error().message();
    EXPECT_EQ(info->width, 1920u);
    EXPECT_EQ(info->height, 1080u);
}

}  // namespace
}  // namespace nurvo::annexb
