#pragma once
// Where a writer puts its bytes, so the same writer can fill a file, a buffer or a test double.

#include <cstdint>
#include <span>

#include "core/support/result.h"

namespace nurvo {

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Takes all of `bytes` or fails.
    virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;

  protected:
    ByteSink() = default;
    ByteSink(const ByteSink&) = default;
    ByteSink& operator=(const ByteSink&) = default;
    ByteSink(ByteSink&&) noexcept = default;
    ByteSink& operator=(ByteSink&&) noexcept = default;
};

}  // namespace nurvo
