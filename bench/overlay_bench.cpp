// Painting the notice card: the picture with both text lines at s = 1, 1.5 and 4 (card,
// Pango text, conversion to BGRA: all the work before the first frame), beside its floor, one
// plain blend pass over the same canvas. Fonts are loaded by the first iteration.
#include <benchmark/benchmark.h>

#include "media/linux/overlay/pango_glyphs.h"
#include "media/overlay/geometry.h"
#include "media/overlay_art/card.h"

namespace {

using namespace nurvo::overlay;

float scale_of(const benchmark::State& state) {
    return static_cast<float>(state.range(0)) / 100.0F;
}

void BM_PaintNotice(benchmark::State& state) {
    const NoticeGeometry g = notice_geometry(scale_of(state));
    PangoGlyphs glyphs;
    for (auto _ : state) {
        Canvas canvas(g.window_width, g.window_height);
        paint_card(canvas, CardSize{g.scale, g.margin, g.card_width, g.card_height}, false);
        benchmark::DoNotOptimize(draw_text(canvas, glyphs, "Clip saved", g.title));
        benchmark::DoNotOptimize(draw_text(canvas, glyphs, "Counter-Strike 2 · 0:30", g.detail));
        std::vector<std::uint8_t> bytes = canvas.to_bgra();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["pixels"] = static_cast<double>(g.window_width * g.window_height);
}

// The floor: one blend of one colour over every pixel of the same canvas.
void BM_BlendFloor(benchmark::State& state) {
    const NoticeGeometry g = notice_geometry(scale_of(state));
    for (auto _ : state) {
        Canvas canvas(g.window_width, g.window_height);
        for (std::int32_t y = 0; y < canvas.height(); ++y) {
            for (std::int32_t x = 0; x < canvas.width(); ++x) {
                blend(canvas.at(x, y), Rgb{0.11F, 0.11F, 0.12F}, 0.62F);
            }
        }
        benchmark::DoNotOptimize(canvas.at(0, 0));
    }
}

}  // namespace

BENCHMARK(BM_PaintNotice)->Arg(100)->Arg(150)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendFloor)->Arg(100)->Arg(150)->Arg(400)->Unit(benchmark::kMillisecond);
