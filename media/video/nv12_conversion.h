#pragma once
// Conversion of captured pictures into the encoder's NV12 frames: a platform backend does the
// pixel work, this shell follows the source size and keeps the pool of output frames.
//
// The pool never hands out a frame that is still in use downstream (in the frame channel, held
// by the encode loop as its last or pending frame, or inside the encoder): a frame is free only
// when no handle outside the pool holds it and its picture is not held elsewhere. Free frames
// are handed out in turn; with none free the pool grows by one, up to 12, and past that the
// conversion fails and the picture is lost like any failed conversion.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/result.h"
#include "media/capture/captured_frame.h"
#include "media/video/geometry.h"

namespace nurvo::video {

// A captured picture as the platform holds it (a texture, a shared-memory image, …).
class SourceImage {
  public:
    virtual ~SourceImage() = default;

  protected:
    SourceImage() = default;
    SourceImage(const SourceImage&) = default;
    SourceImage& operator=(const SourceImage&) = default;
    SourceImage(SourceImage&&) noexcept = default;
    SourceImage& operator=(SourceImage&&) noexcept = default;
};

// The platform's pixel work, always called under the conversion's lock.
class Nv12Backend {
  public:
    virtual ~Nv12Backend() = default;
    // Rebuilds the input side for pictures of `source` size. On failure the old one stays.
    virtual Result<void> rebuild_input(Size source) = 0;
    // A new output frame of the fixed output size.
    virtual Result<std::shared_ptr<media::FrameTexture>> make_frame() = 0;
    // Converts `image` (of the current input size) into `target`, one of this backend's frames.
    virtual Result<void> convert(const SourceImage& image, media::FrameTexture& target) = 0;

  protected:
    Nv12Backend() = default;
    Nv12Backend(const Nv12Backend&) = default;
    Nv12Backend& operator=(const Nv12Backend&) = default;
    Nv12Backend(Nv12Backend&&) noexcept = default;
    Nv12Backend& operator=(Nv12Backend&&) noexcept = default;
};

inline constexpr std::size_t initial_pool_frames = 6;
inline constexpr std::size_t max_pool_frames = 12;
inline constexpr std::string_view pool_exhausted_message = "every NV12 frame is still in use";

class Nv12Conversion {
  public:
    // Builds the input side for `source` and the first six frames.
    static Result<std::unique_ptr<Nv12Conversion>> create(std::unique_ptr<Nv12Backend> backend,
                                                          Size source, std::string_view log_target);

    Nv12Conversion(const Nv12Conversion&) = delete;
    Nv12Conversion& operator=(const Nv12Conversion&) = delete;
    Nv12Conversion(Nv12Conversion&&) = delete;
    Nv12Conversion& operator=(Nv12Conversion&&) = delete;
    ~Nv12Conversion();

    // One picture of `size` into a free pool frame, returned as a handle that keeps the frame
    // out of the pool until released. Safe from any thread; conversions run one at a time.
    Result<std::shared_ptr<media::FrameTexture>> convert(const SourceImage& image, Size size);

    std::size_t pool_size() const;
    Size source_size() const;

  private:
    struct Entry;

    Nv12Conversion(std::unique_ptr<Nv12Backend> backend, Size source, std::string_view log_target);
    Result<std::shared_ptr<Entry>> free_entry();

    mutable std::mutex mutex_;
    std::unique_ptr<Nv12Backend> backend_;
    std::vector<std::shared_ptr<Entry>> pool_;
    std::size_t next_ = 0;
    Size source_;
    std::string log_target_;
};

}  // namespace nurvo::video
