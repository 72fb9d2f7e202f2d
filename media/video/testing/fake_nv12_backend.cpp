/*
 * Every step locks the shared script, fails with its scripted error when one is set, and otherwise
 * records what it did in the script for the test to read.
 */
#include "media/video/testing/fake_nv12_backend.h"

namespace nurvo::video::testing {

Result<void> FakeNv12Backend::rebuild_input(Size source) {
    std::lock_guard lock(script_->mutex);
    if (script_->rebuild_error) {
        return fail(*script_->rebuild_error);
    }
    script_->rebuilds.push_back(source);
    return {};
}

Result<std::shared_ptr<media::FrameTexture>> FakeNv12Backend::make_frame() {
    std::lock_guard lock(script_->mutex);
    if (script_->make_error) {
        return fail(*script_->make_error);
    }
    // The new frame's index is the number of frames made before it.
    auto frame = std::make_shared<FakeNv12Frame>(script_->frames.size());
    script_->frames.push_back(frame);
    return frame;
}

Result<void> FakeNv12Backend::convert(const SourceImage& image, media::FrameTexture& target) {
    std::lock_guard lock(script_->mutex);
    if (script_->convert_error) {
        return fail(*script_->convert_error);
    }
    if (script_->while_converting) {
        // The callback runs with the script mutex held, so it must not lock that mutex itself.
        script_->while_converting();
    }
    // The casts require that the target came from make_frame and that the image is a
    // FakeSourceImage.
    auto& frame = static_cast<FakeNv12Frame&>(target);
    frame.conversion.store(++script_->conversions, std::memory_order_relaxed);
    frame.image_id.store(static_cast<const FakeSourceImage&>(image).id, std::memory_order_relaxed);
    return {};
}

}  // namespace nurvo::video::testing
