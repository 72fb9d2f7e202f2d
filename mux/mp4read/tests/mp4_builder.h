#pragma once
// Test support: crafting MP4 boxes byte by byte, and a whole track from a table of fields with
// any of its boxes replaced or left out, so one test row can damage exactly one thing.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nurvo::mp4read::testing {

using ByteVec = std::vector<std::uint8_t>;

class Writer {
  public:
    Writer& u8(std::uint8_t value);
    Writer& u16(std::uint16_t value);
    Writer& u32(std::uint32_t value);
    Writer& u64(std::uint64_t value);
    Writer& text(std::string_view value);
    Writer& bytes(const ByteVec& value);
    Writer& zeros(std::size_t count);
    ByteVec take() { return std::move(bytes_); }

  private:
    ByteVec bytes_;
};

ByteVec box(std::string_view type, const ByteVec& payload);
// A box whose header carries a 64-bit size.
ByteVec large_box(std::string_view type, const ByteVec& payload);
ByteVec full_box(std::string_view type, std::uint8_t version, std::uint32_t flags,
                 const ByteVec& payload);
ByteVec join(const std::vector<ByteVec>& parts);

ByteVec ftyp(std::string_view brand);
ByteVec mvhd(std::uint8_t version, std::uint32_t timescale, std::uint64_t duration);

struct TrackSpec {
    std::string handler = "vide";
    std::uint8_t tkhd_version = 0;
    std::uint32_t tkhd_flags = 3;
    std::uint16_t width = 320;
    std::uint16_t height = 180;
    std::uint8_t mdhd_version = 0;
    std::uint32_t timescale = 90'000;
    std::uint64_t media_duration = 0;
    std::string hdlr_name = "Handler Name";
    std::optional<std::string> udta_name;
    std::optional<std::vector<std::pair<std::uint64_t, std::int64_t>>> edits;
    std::uint8_t elst_version = 0;
    std::string codec = "avc1";
    std::uint32_t fixed_size = 0;      // stsz sample size; 0 = the table below
    std::uint32_t sample_count = 0;    // stsz count when fixed_size is set
    std::vector<std::uint32_t> sizes;  // stsz table
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stts;  // (count, delta)
    std::optional<std::vector<std::pair<std::uint32_t, std::int32_t>>> ctts;
    std::optional<std::vector<std::uint32_t>> stss;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stsc;  // (first chunk, samples)
    std::vector<std::uint64_t> chunk_offsets;
    bool co64 = false;
    // Box type → replacement payload, or none to leave the box out. Applies to tkhd, edts,
    // elst, mdia, mdhd, hdlr, minf, stbl, stsd, stts, ctts, stss, stsc, stsz, stco, co64, udta.
    std::map<std::string, std::optional<ByteVec>> replace;
};

ByteVec trak(const TrackSpec& spec);
// A moov payload: an mvhd (version 0, timescale 1000) and the given children.
ByteVec moov_payload(const std::vector<ByteVec>& children);

// The sample entry box trak() writes for `codec`.
ByteVec sample_entry(std::string_view codec);

}  // namespace nurvo::mp4read::testing
