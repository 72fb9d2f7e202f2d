#pragma once
// Reads an H.264 sequence parameter set far enough to fill an avcC record and to know the coded
// picture size after cropping.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/support/expected.h"

#include "core/support/result.h"
#include "mux/annexb/nal_iterator.h"

namespace nurvo::annexb {

struct SpsInfo {
    std::uint32_t chroma_format = 1;  // chroma_format_idc
    std::uint32_t luma_bit_depth = 8;
    std::uint32_t chroma_bit_depth = 8;
    std::uint32_t width = 0;            // pixels, after cropping
    std::uint32_t height = 0;           // pixels, after cropping
    std::uint8_t profile = 0;           // profile_idc
    std::uint8_t constraint_flags = 0;  // the whole byte after profile_idc
    std::uint8_t level = 0;             // level_idc

    bool operator==(const SpsInfo&) const = default;
};

class SpsError {
  public:
    enum Kind : std::uint8_t { not_sps, truncated, unsupported };

    constexpr SpsError(Kind kind, std::string_view feature = {}) noexcept
        : kind_(kind), feature_(feature) {}

    Kind kind() const noexcept { return kind_; }
    // The feature an `unsupported` error names; empty otherwise. Always a static text.
    std::string_view feature() const noexcept { return feature_; }
    std::string message() const;
    Error to_error() const { return Error{message()}; }

    bool operator==(const SpsError&) const = default;

  private:
    Kind kind_;
    std::string_view feature_;
};

template <class T>
using SpsResult = tl::expected<T, SpsError>;

// `unit` is one NAL unit with its header byte and without a start code.
SpsResult<SpsInfo> parse_sps(NalUnit unit);

}  // namespace nurvo::annexb
