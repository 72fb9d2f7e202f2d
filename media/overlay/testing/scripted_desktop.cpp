/*
 * A scripted desktop for tests. It records sounds, window creations, close requests and balloons
 * as text in its world's journal, and records every applied frame with its virtual time.
 * ScriptedWindow feeds itself as an AnimatedSurface to run_timed_animation. Its waits jump the
 * world's clock forward instead of sleeping, and a close request recorded in the world makes the
 * next wait return false. on_first_wait, create_failure and BlockGlyphs::failure let a test inject
 * events and errors.
 */
#include "media/overlay/testing/scripted_desktop.h"

#include <fmt/format.h>

#include "media/overlay/notice_sounds.h"

namespace nurvo::overlay::testing {
namespace {

class ScriptedWindow final : public NoticeWindow, public AnimatedSurface {
  public:
    ScriptedWindow(ScriptedDesktop& desktop, std::uint64_t id) : desktop_(desktop), id_(id) {}

    std::uint64_t id() const override { return id_; }

    void show(NoticeAnimation& animation) override {
        // The animation is only borrowed here, and NoticeWindow requires it to outlive run.
        animation_ = &animation;
        note("show");
    }

    void run() override {
        run_timed_animation(*this, *animation_, desktop_.world().clock);
        // The journal says "closed" when a close request was recorded for this id, and "gone"
        // otherwise.
        note(closed() ? "closed" : "gone");
    }

    void apply(const NoticeFrame& frame) override {
        desktop_.frames.push_back(frame);
        desktop_.frame_times.push_back(desktop_.world().clock.now);
    }

    bool wait_until(double deadline_ms) override {
        if (desktop_.on_first_wait) {
            // The hook is moved out and cleared before it is called, so it runs only once, even if
            // it leads back here.
            auto hook = std::move(desktop_.on_first_wait);
            desktop_.on_first_wait = nullptr;
            hook();
        }
        // This check comes after the hook, so a hook that requests a close makes this very wait
        // return false.
        if (closed()) {
            return false;
        }
        auto& clock = desktop_.world().clock;
        // Taking the maximum means a deadline already past never moves the clock backwards.
        clock.now = std::max(clock.now, deadline_ms);
        return true;
    }

  private:
    bool closed() const { return desktop_.world().close_requested[id_]; }
    void note(const std::string& what) {
        desktop_.world().journal.push_back(fmt::format("{} {} {}", desktop_.name(), what, id_));
    }

    ScriptedDesktop& desktop_;
    std::uint64_t id_;
    NoticeAnimation* animation_ = nullptr;
};

}  // namespace

Result<GlyphMask> BlockGlyphs::rasterize(std::string_view text, std::int32_t width,
                                         std::int32_t height, float, bool) {
    // Every text is recorded, even when a failure is injected, so a test can see which texts
    // reached this point.
    texts.emplace_back(text);
    if (failure) {
        return fail(*failure);
    }
    GlyphMask mask{width, height,
                   std::vector<std::uint8_t>(static_cast<std::size_t>(width) *
                                             static_cast<std::size_t>(height))};
    // A fixed block that ignores the text: rows from height/4 up to height − height/4, and columns
    // from 2 up to width/2. For a 20×8 mask that is rows 2–5 and columns 2–9.
    for (std::int32_t y = height / 4; y < height - height / 4; ++y) {
        for (std::int32_t x = 2; x < width / 2; ++x) {
            mask.coverage[static_cast<std::size_t>(y * width + x)] = 255;
        }
    }
    return mask;
}

void ScriptedDesktop::play_sound(std::span<const std::uint8_t> wav) {
    // The two sounds are told apart by byte length, since their sample counts differ (13,230
    // against 14,112).
    const bool failure = wav.size() == failure_sound().size();
    world_.journal.push_back(fmt::format("{} sound {}", name_, failure ? "failure" : "saved"));
}

Result<std::unique_ptr<NoticeWindow>> ScriptedDesktop::create_window(const NoticeWindowSpec& spec) {
    if (create_failure) {
        return fail(*create_failure);
    }
    // Ids come from the world's counter, so each window created through this world gets a new id.
    const std::uint64_t id = world_.next_window++;
    // The picture is copied because the spec holds only a span over it.
    last_picture.assign(spec.picture.begin(), spec.picture.end());
    world_.journal.push_back(fmt::format("{} create {} {}x{} at {},{} alpha {}", name_, id,
                                         spec.width, spec.height, spec.first_frame.x,
                                         spec.first_frame.y, spec.first_frame.alpha));
    return std::make_unique<ScriptedWindow>(*this, id);
}

void ScriptedDesktop::request_close(std::uint64_t window) {
    world_.close_requested[window] = true;
    world_.journal.push_back(fmt::format("{} close-request {}", name_, window));
}

void ScriptedDesktop::show_balloon(const OverlayNotice& notice) {
    world_.journal.push_back(fmt::format("{} balloon {} | {}", name_, notice.title, notice.detail));
    // The clock moves forward 6 s to stand for the time the blocking balloon shows.
    world_.clock.now += 6000.0;
}

}  // namespace nurvo::overlay::testing
