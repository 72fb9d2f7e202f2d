#pragma once
// The closed value sets of the settings record. Each value is a small index with exactly one
// text, its only serialized form; the index order is fixed (the preset check compares the
// indices of VideoProfile and Resolution directly).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "core/json/variant_names.h"

namespace nurvo::config {

enum class BufferLocation : std::uint8_t { ram, disk };
enum class CaptureMode : std::uint8_t { game_window, monitor };
enum class CaptureBackend : std::uint8_t { automatic, wgc, dxgi };
enum class VideoProfile : std::uint8_t { performance, balanced, maximum, custom };
enum class Resolution : std::uint8_t { r720p, r1080p, r1440p, r2160p, native };
enum class EncoderChoice : std::uint8_t { automatic, nvenc, amf, qsv, media_foundation };
enum class GpuPriority : std::uint8_t { normal, high };
enum class CaptureRate : std::uint8_t { target, doubled, system };
enum class Theme : std::uint8_t { dark, light, system };
enum class OverlayCorner : std::uint8_t {
    top_center,
    top_left,
    top_right,
    bottom_left,
    bottom_right
};
// The mode of the clips folder's clean-up policy (see Cleanup in config.h).
enum class CleanupMode : std::uint8_t { never, older_than_days, above_gb };

// The texts of one enumeration: `texts` by index; `expected` is the list an unmatched-text
// error shows; `alias`, when not empty, is one more text that reads as `alias_index`.
using EnumTexts = json::VariantNames;

namespace detail {
inline constexpr std::array<std::string_view, 2> buffer_location_texts{"ram", "disk"};
inline constexpr std::array<std::string_view, 2> capture_mode_texts{"game_window", "monitor"};
inline constexpr std::array<std::string_view, 3> capture_backend_texts{"auto", "wgc", "dxgi"};
inline constexpr std::array<std::string_view, 4> video_profile_texts{"performance", "balanced",
                                                                     "maximum", "custom"};
inline constexpr std::array<std::string_view, 5> resolution_texts{"720p", "1080p", "1440p", "2160p",
                                                                  "native"};
inline constexpr std::array<std::string_view, 5> encoder_choice_texts{"auto", "nvenc", "amf", "qsv",
                                                                      "media_foundation"};
inline constexpr std::array<std::string_view, 6> encoder_choice_expected{
    "auto", "x264", "nvenc", "amf", "qsv", "media_foundation"};
inline constexpr std::array<std::string_view, 2> gpu_priority_texts{"normal", "high"};
inline constexpr std::array<std::string_view, 3> capture_rate_texts{"target", "double", "system"};
inline constexpr std::array<std::string_view, 3> theme_texts{"dark", "light", "system"};
inline constexpr std::array<std::string_view, 5> overlay_corner_texts{
    "top-center", "top-left", "top-right", "bottom-left", "bottom-right"};
inline constexpr std::array<std::string_view, 3> cleanup_mode_texts{"never", "older_than_days",
                                                                    "above_gb"};
}  // namespace detail

namespace detail {
// An enumeration without alias lists its own texts when nothing matches.
constexpr EnumTexts plain(std::span<const std::string_view> texts) {
    return EnumTexts{texts, texts, std::string_view{}, 0};
}
}  // namespace detail

template <class E>
inline constexpr EnumTexts enum_texts = {};

template <>
inline constexpr EnumTexts enum_texts<BufferLocation> =
    detail::plain(detail::buffer_location_texts);
template <>
inline constexpr EnumTexts enum_texts<CaptureMode> = detail::plain(detail::capture_mode_texts);
template <>
inline constexpr EnumTexts enum_texts<CaptureBackend> =
    detail::plain(detail::capture_backend_texts);
template <>
inline constexpr EnumTexts enum_texts<VideoProfile> = detail::plain(detail::video_profile_texts);
template <>
inline constexpr EnumTexts enum_texts<Resolution> = detail::plain(detail::resolution_texts);
// "x264" is read as "auto" and never written.
template <>
inline constexpr EnumTexts enum_texts<EncoderChoice> = {detail::encoder_choice_texts,
                                                        detail::encoder_choice_expected, "x264", 0};
template <>
inline constexpr EnumTexts enum_texts<GpuPriority> = detail::plain(detail::gpu_priority_texts);
template <>
inline constexpr EnumTexts enum_texts<CaptureRate> = detail::plain(detail::capture_rate_texts);
template <>
inline constexpr EnumTexts enum_texts<Theme> = detail::plain(detail::theme_texts);
template <>
inline constexpr EnumTexts enum_texts<OverlayCorner> = detail::plain(detail::overlay_corner_texts);
template <>
inline constexpr EnumTexts enum_texts<CleanupMode> = detail::plain(detail::cleanup_mode_texts);

template <class E>
concept SettingsEnum = std::is_enum_v<E> && !enum_texts<E>.texts.empty();

// The one text of a value.
template <SettingsEnum E>
constexpr std::string_view to_text(E value) noexcept {
    const auto index = static_cast<std::size_t>(value);
    const auto texts = enum_texts<E>.texts;
    return index < texts.size() ? texts[index] : std::string_view{};
}

// The value whose text is exactly `text`; nothing when no text matches.
template <SettingsEnum E>
std::optional<E> from_text(std::string_view text) noexcept {
    const auto index = enum_texts<E>.match(text);
    if (!index) {
        return std::nullopt;
    }
    return static_cast<E>(*index);
}

}  // namespace nurvo::config
