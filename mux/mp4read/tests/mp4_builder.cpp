/*
 * Builds MP4 bytes for reader tests. Writer appends big-endian integers, text and raw bytes. box,
 * large_box and full_box wrap a payload in a 32-bit, 64-bit or versioned header. trak assembles a
 * whole track from a TrackSpec, building each child box in turn, unless spec.replace names its
 * type to substitute a given payload or drop it. moov_payload puts an mvhd ahead of the given
 * traks, giving what the reader parses.
 */
#include "mux/mp4read/tests/mp4_builder.h"

#include <stdexcept>

namespace nurvo::mp4read::testing {

Writer& Writer::u8(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
}
Writer& Writer::u16(std::uint16_t value) {
    // Big-endian: the high byte comes first, so u32(0x00010203) writes 00 01 02 03.
    return u8(static_cast<std::uint8_t>(value >> 8)).u8(static_cast<std::uint8_t>(value));
}
Writer& Writer::u32(std::uint32_t value) {
    return u16(static_cast<std::uint16_t>(value >> 16)).u16(static_cast<std::uint16_t>(value));
}
Writer& Writer::u64(std::uint64_t value) {
    return u32(static_cast<std::uint32_t>(value >> 32)).u32(static_cast<std::uint32_t>(value));
}
Writer& Writer::text(std::string_view value) {
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
}
Writer& Writer::bytes(const ByteVec& value) {
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
}
Writer& Writer::zeros(std::size_t count) {
    // One byte at a time: GCC 12 at -O3 misreads a bulk fill here as out of bounds.
    for (std::size_t i = 0; i < count; ++i) {
        bytes_.push_back(0);
    }
    return *this;
}

// The 32-bit size counts the 8-byte header, so a 3-byte payload gives a size of 11. A type of any
// other length throws.
ByteVec box(std::string_view type, const ByteVec& payload) {
    if (type.size() != 4) {
        throw std::invalid_argument("box type must have four characters");
    }
    return Writer()
        .u32(static_cast<std::uint32_t>(payload.size() + 8))
        .text(type)
        .bytes(payload)
        .take();
}

ByteVec large_box(std::string_view type, const ByteVec& payload) {
    // A size field of 1 means a 64-bit size follows; the total is the payload plus 16.
    return Writer().u32(1).text(type).u64(payload.size() + 16).bytes(payload).take();
}

ByteVec full_box(std::string_view type, std::uint8_t version, std::uint32_t flags,
                 const ByteVec& payload) {
    // The version goes in the top byte and the flags in the low 24 bits; version 1 with flags 3
    // gives 0x01000003.
    return box(
        type,
        Writer().u32((std::uint32_t{version} << 24) | (flags & 0xFFFFFF)).bytes(payload).take());
}

ByteVec join(const std::vector<ByteVec>& parts) {
    ByteVec out;
    for (const ByteVec& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

ByteVec ftyp(std::string_view brand) {
    // The major brand, a minor version of 0x200, then four compatible brands.
    return box("ftyp", Writer().text(brand).u32(0x200).text("isomiso2avc1mp41").take());
}

ByteVec mvhd(std::uint8_t version, std::uint32_t timescale, std::uint64_t duration) {
    Writer w;
    // Version 1 uses 64-bit times and duration; version 0 keeps only the low 32 bits of duration.
    if (version == 1) {
        w.u64(0).u64(0).u32(timescale).u64(duration);
    } else {
        w.u32(0).u32(0).u32(timescale).u32(static_cast<std::uint32_t>(duration));
    }
    // Rate 1.0 in 16.16, volume 1.0 in 8.8, 10 reserved bytes, a 36-byte matrix left zero, 24
    // predefined bytes, then the next track ID.
    w.u32(0x00010000).u16(0x0100).zeros(10).zeros(36).zeros(24).u32(3);
    return full_box("mvhd", version, 0, w.take());
}

ByteVec sample_entry(std::string_view codec) {
    // A plausible visual entry body; the reader copies it without looking inside.
    return box(codec, Writer().zeros(6).u16(1).zeros(16).u16(320).u16(180).take());
}

namespace {

// The box of `type`: its replacement, nothing, or what `make` builds.
template <class Make>
ByteVec part(const TrackSpec& spec, const std::string& type, Make make) {
    // A replacement with a payload becomes a plain box of that type, so any version and flags must
    // be inside the given payload. A replacement with no payload removes the box.
    if (auto it = spec.replace.find(type); it != spec.replace.end()) {
        return it->second ? box(type, *it->second) : ByteVec{};
    }
    return make();
}

}  // namespace

ByteVec trak(const TrackSpec& spec) {
    const ByteVec tkhd = part(spec, "tkhd", [&] {
        Writer w;
        if (spec.tkhd_version == 1) {
            // Creation and modification times, track ID 1, a reserved field and a zero duration,
            // in 64-bit or 32-bit widths.
            w.u64(0).u64(0).u32(1).u32(0).u64(0);
        } else {
            w.u32(0).u32(0).u32(1).u32(0).u32(0);
        }
        w.zeros(8).u16(0).u16(0).u16(0).u16(0).zeros(36);
        // Width and height in 16.16 fixed point: a width of 320 becomes 320 << 16.
        w.u32(std::uint32_t{spec.width} << 16).u32(std::uint32_t{spec.height} << 16);
        return full_box("tkhd", spec.tkhd_version, spec.tkhd_flags, w.take());
    });
    const ByteVec edts = part(spec, "edts", [&] {
        // No edts at all unless edits are given; elst can still be replaced on its own.
        if (!spec.edits) {
            return ByteVec{};
        }
        const ByteVec elst = part(spec, "elst", [&] {
            Writer w;
            w.u32(static_cast<std::uint32_t>(spec.edits->size()));
            for (const auto& [duration, media_time] : *spec.edits) {
                if (spec.elst_version == 1) {
                    // A media_time of -1 is cast to all ones, which reads back as -1 when taken as
                    // signed.
                    w.u64(duration).u64(static_cast<std::uint64_t>(media_time));
                } else {
                    w.u32(static_cast<std::uint32_t>(duration))
                        .u32(static_cast<std::uint32_t>(media_time));
                }
                // Media rate 1.0: integer part 1, fraction 0.
                w.u16(1).u16(0);
            }
            return full_box("elst", spec.elst_version, 0, w.take());
        });
        return box("edts", elst);
    });
    const ByteVec mdhd = part(spec, "mdhd", [&] {
        Writer w;
        if (spec.mdhd_version == 1) {
            w.u64(0).u64(0).u32(spec.timescale).u64(spec.media_duration);
        } else {
            w.u32(0)
                .u32(0)
                .u32(spec.timescale)
                .u32(static_cast<std::uint32_t>(spec.media_duration));
        }
        w.u16(0x55C4).u16(0);
        return full_box("mdhd", spec.mdhd_version, 0, w.take());
    });
    const ByteVec hdlr = part(spec, "hdlr", [&] {
        return full_box(
            "hdlr", 0, 0,
            Writer().u32(0).text(spec.handler).zeros(12).text(spec.hdlr_name).u8(0).take());
    });
    const ByteVec stsd = part(spec, "stsd", [&] {
        // An entry count of 1 followed by a single sample entry.
        return full_box("stsd", 0, 0, Writer().u32(1).bytes(sample_entry(spec.codec)).take());
    });
    const ByteVec stts = part(spec, "stts", [&] {
        Writer w;
        w.u32(static_cast<std::uint32_t>(spec.stts.size()));
        for (const auto& [count, delta] : spec.stts) {
            w.u32(count).u32(delta);
        }
        return full_box("stts", 0, 0, w.take());
    });
    const ByteVec ctts = part(spec, "ctts", [&] {
        if (!spec.ctts) {
            return ByteVec{};
        }
        Writer w;
        w.u32(static_cast<std::uint32_t>(spec.ctts->size()));
        for (const auto& [count, offset] : *spec.ctts) {
            w.u32(count).u32(static_cast<std::uint32_t>(offset));
        }
        // Written as version 1, with signed offsets stored as their bit pattern: -2 becomes
        // 0xFFFFFFFE.
        return full_box("ctts", 1, 0, w.take());
    });
    const ByteVec stss = part(spec, "stss", [&] {
        if (!spec.stss) {
            return ByteVec{};
        }
        Writer w;
        w.u32(static_cast<std::uint32_t>(spec.stss->size()));
        for (std::uint32_t number : *spec.stss) {
            w.u32(number);
        }
        return full_box("stss", 0, 0, w.take());
    });
    const ByteVec stsc = part(spec, "stsc", [&] {
        Writer w;
        w.u32(static_cast<std::uint32_t>(spec.stsc.size()));
        for (const auto& [first_chunk, samples] : spec.stsc) {
            // Each entry is the first chunk, the samples per chunk, and sample description index
            // 1.
            w.u32(first_chunk).u32(samples).u32(1);
        }
        return full_box("stsc", 0, 0, w.take());
    });
    const ByteVec stsz = part(spec, "stsz", [&] {
        Writer w;
        // A nonzero fixed_size writes one size and sample_count with no table; otherwise a size of
        // 0 is written with one entry per listed size, and sample_count goes unused.
        if (spec.fixed_size != 0) {
            w.u32(spec.fixed_size).u32(spec.sample_count);
        } else {
            w.u32(0).u32(static_cast<std::uint32_t>(spec.sizes.size()));
            for (std::uint32_t size : spec.sizes) {
                w.u32(size);
            }
        }
        return full_box("stsz", 0, 0, w.take());
    });
    const std::string offsets_type = spec.co64 ? "co64" : "stco";
    const ByteVec offsets = part(spec, offsets_type, [&] {
        Writer w;
        w.u32(static_cast<std::uint32_t>(spec.chunk_offsets.size()));
        for (std::uint64_t offset : spec.chunk_offsets) {
            // stco truncates each offset to 32 bits; co64 keeps all 64.
            spec.co64 ? w.u64(offset) : w.u32(static_cast<std::uint32_t>(offset));
        }
        return full_box(offsets_type, 0, 0, w.take());
    });
    const ByteVec stbl = part(spec, "stbl", [&] {
        // Optional boxes left empty add no bytes, so the remaining children keep this order.
        return box("stbl", join({stsd, stts, ctts, stss, stsc, stsz, offsets}));
    });
    const ByteVec minf = part(spec, "minf", [&] { return box("minf", stbl); });
    const ByteVec mdia = part(spec, "mdia", [&] { return box("mdia", join({mdhd, hdlr, minf})); });
    const ByteVec udta = part(spec, "udta", [&] {
        return spec.udta_name ? box("udta", box("name", Writer().text(*spec.udta_name).take()))
                              : ByteVec{};
    });
    // The track's children in the order tkhd, edts, mdia, udta; absent ones are empty.
    return box("trak", join({tkhd, edts, mdia, udta}));
}

ByteVec moov_payload(const std::vector<ByteVec>& children) {
    // A version 0 mvhd with timescale 1000 and duration 0, followed by each child unchanged.
    ByteVec payload = mvhd(0, 1000, 0);
    for (const ByteVec& child : children) {
        payload.insert(payload.end(), child.begin(), child.end());
    }
    return payload;
}

}  // namespace nurvo::mp4read::testing
