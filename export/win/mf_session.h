#pragma once
// Media Foundation for one encoding attempt: the calling thread joins the multithreaded COM
// apartment and Media Foundation is started in full; both are undone when the last holder lets
// go, so every object of the attempt is released before MFShutdown.

#include <memory>

#include "core/support/result.h"

namespace nurvo::exporter {

class MediaFoundationSession {
  public:
    // "MFStartup failed: …" when Media Foundation does not start.
    static Result<std::shared_ptr<MediaFoundationSession>> start();

    MediaFoundationSession(const MediaFoundationSession&) = delete;
    MediaFoundationSession& operator=(const MediaFoundationSession&) = delete;
    ~MediaFoundationSession();

  private:
    explicit MediaFoundationSession(bool com_joined) noexcept : com_joined_(com_joined) {}
    bool com_joined_;
};

}  // namespace nurvo::exporter
