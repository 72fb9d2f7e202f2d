#pragma once
// A conversion backend for tests: its frames record which conversion last wrote them, so a test
// can tell whether a picture was overwritten while something still used it. Failures can be
// scripted per step.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media/video/nv12_conversion.h"

namespace nurvo::video::testing {

// A captured picture; `id` says which one.
class FakeSourceImage final : public SourceImage {
  public:
    explicit FakeSourceImage(std::uint64_t id_value = 0) : id(id_value) {}
    std::uint64_t id = 0;
};

class FakeNv12Frame final : public media::FrameTexture {
  public:
    explicit FakeNv12Frame(std::size_t index_value) : index(index_value) {}

    bool held_elsewhere() const noexcept override { return held.load(std::memory_order_acquire); }

    const std::size_t index;                   // order of making
    std::atomic<std::uint64_t> conversion{0};  // 1 for the first conversion, 2 for the next, …
    std::atomic<std::uint64_t> image_id{0};    // the picture it holds
    std::atomic<bool> held{false};             // simulates a reference outside the handles
};

// Shared with the test after the backend has moved into the conversion.
struct FakeNv12Script {
    std::mutex mutex;
    std::optional<std::string> rebuild_error;
    std::optional<std::string> make_error;
    std::optional<std::string> convert_error;
    std::vector<Size> rebuilds;                          // every successful rebuild, in order
    std::vector<std::shared_ptr<FakeNv12Frame>> frames;  // every frame made, in order
    std::uint64_t conversions = 0;
    std::function<void()> while_converting;  // runs inside each conversion, e.g. to take time
};

class FakeNv12Backend final : public Nv12Backend {
  public:
    explicit FakeNv12Backend(std::shared_ptr<FakeNv12Script> script) : script_(std::move(script)) {}

    Result<void> rebuild_input(Size source) override;
    Result<std::shared_ptr<media::FrameTexture>> make_frame() override;
    Result<void> convert(const SourceImage& image, media::FrameTexture& target) override;

  private:
    std::shared_ptr<FakeNv12Script> script_;
};

}  // namespace nurvo::video::testing
