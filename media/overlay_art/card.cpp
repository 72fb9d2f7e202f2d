#include "media/overlay_art/card.h"

#include <algorithm>
#include <cmath>

namespace nurvo::overlay {
namespace {

constexpr Rgb black{0.0F, 0.0F, 0.0F};
constexpr Rgb white{1.0F, 1.0F, 1.0F};
constexpr Rgb card_colour{0.11F, 0.11F, 0.12F};
constexpr Rgb disc_colour{0.96F, 0.96F, 0.96F};
constexpr Rgb mark_colour{0.06F, 0.06F, 0.06F};

float clamp01(float value) {
    return std::clamp(value, 0.0F, 1.0F);
}

struct Point {
    float x;
    float y;
};

// Distance from `p` to the segment a→b.
float segment_distance(Point p, Point a, Point b) {
    const float abx = b.x - a.x;
    const float aby = b.y - a.y;
    const float t =
        std::clamp(((p.x - a.x) * abx + (p.y - a.y) * aby) / (abx * abx + aby * aby), 0.0F, 1.0F);
    return std::hypot(p.x - a.x - t * abx, p.y - a.y - t * aby);
}

// The pill centred at (cx, cy) with half sizes w2 and h2 (its ends are half circles of radius
// h2), as a signed distance: negative inside.
struct Pill {
    float cx;
    float cy;
    float w2;
    float h2;

    float distance(float px, float py, float offset_y) const {
        const float qx = std::fabs(px - cx) - (w2 - h2);
        const float qy = std::fabs(py - cy - offset_y);
        return std::hypot(std::max(qx, 0.0F), std::max(qy, 0.0F)) +
               std::min(std::max(qx, qy), 0.0F) - h2;
    }
};

}  // namespace

void paint_card(Canvas& canvas, const CardSize& size, bool failure) {
    const float s = size.scale;
    const auto m = static_cast<float>(size.margin);
    const auto card_w = static_cast<float>(size.width);
    const auto card_h = static_cast<float>(size.height);
    const Pill pill{static_cast<float>(canvas.width()) / 2.0F,
                    static_cast<float>(canvas.height()) / 2.0F, card_w / 2.0F, card_h / 2.0F};
    const float ix = m + card_w - 30.0F * s;
    const float radius = 17.0F * s;
    Point marks[2][2];
    if (failure) {
        marks[0][0] = {ix - 5.5F * s, pill.cy - 5.5F * s};
        marks[0][1] = {ix + 5.5F * s, pill.cy + 5.5F * s};
        marks[1][0] = {ix - 5.5F * s, pill.cy + 5.5F * s};
        marks[1][1] = {ix + 5.5F * s, pill.cy - 5.5F * s};
    } else {
        marks[0][0] = {ix - 7.0F * s, pill.cy + 0.5F * s};
        marks[0][1] = {ix - 2.2F * s, pill.cy + 5.0F * s};
        marks[1][0] = marks[0][1];
        marks[1][1] = {ix + 7.0F * s, pill.cy - 5.0F * s};
    }

    for (std::int32_t j = 0; j < canvas.height(); ++j) {
        const float py = static_cast<float>(j) + 0.5F;
        for (std::int32_t i = 0; i < canvas.width(); ++i) {
            const float px = static_cast<float>(i) + 0.5F;
            Pixel& pixel = canvas.at(i, j);
            const float dist = pill.distance(px, py, 0.0F);
            const float c = clamp01(0.5F - dist);

            // The shadow: the pill moved down by 5·s, full from 2·s inside its edge and fading
            // smoothly to nothing 0.95·m outside it; only outside the card.
            const float k =
                clamp01((pill.distance(px, py, 5.0F * s) + 2.0F * s) / (0.95F * m + 2.0F * s));
            blend(pixel, black, (1.0F - (3.0F - 2.0F * k) * k * k) * 0.42F * (1.0F - c));
            if (!(c > 0.0F)) {
                continue;
            }

            blend(pixel, card_colour, 0.62F * c);
            const float v = (py - (pill.cy - pill.h2)) / card_h;
            if (v < 0.6F) {
                blend(pixel, white, c * 0.2F * (1.0F - v / 0.6F));
            }
            // The rim: a ring about 0.6·s inside the edge, brightest at the top left.
            const float u = (px - (pill.cx - pill.w2)) / card_w;
            const float band = clamp01(1.0F - std::fabs(dist + 0.6F * s) / (0.9F * s));
            blend(pixel, white, c * ((1.0F - 0.5F * u) * (1.0F - v) * 0.5F + 0.16F) * band);

            const float e = clamp01(radius - std::hypot(px - ix, py - pill.cy) + 0.5F);
            if (!(e > 0.0F)) {
                continue;
            }
            blend(pixel, disc_colour, e);
            const Point p{px, py};
            const float dm = std::min(segment_distance(p, marks[0][0], marks[0][1]),
                                      segment_distance(p, marks[1][0], marks[1][1]));
            blend(pixel, mark_colour, e * clamp01(1.3F * s + 0.5F - dm));
        }
    }
}

}  // namespace nurvo::overlay
