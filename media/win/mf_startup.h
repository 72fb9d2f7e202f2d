#pragma once
// Media Foundation for the calling thread: COM in the multithreaded apartment, then MFStartup.
// Shared by the video and audio threads and the short listings. What a start began ends with its
// session, in reverse order, on the same thread.

#include "core/support/result.h"

namespace nurvo::media {

// Holds the thread's COM and Media Foundation starts; ending it (on the thread that made it)
// undoes them: MFShutdown, then CoUninitialize where COM was initialised by this start. Every
// COM object of the thread is released before it ends.
class MfThreadSession {
  public:
    MfThreadSession(MfThreadSession&& other) noexcept;
    MfThreadSession(const MfThreadSession&) = delete;
    MfThreadSession& operator=(const MfThreadSession&) = delete;
    MfThreadSession& operator=(MfThreadSession&&) = delete;
    ~MfThreadSession();

  private:
    friend Result<MfThreadSession> mf_startup();
    explicit MfThreadSession(bool com) noexcept : com_(com), media_foundation_(true) {}

    bool com_;
    bool media_foundation_;
};

// CoInitializeEx's result is ignored: a thread already in another apartment keeps it and goes
// on. A failed MFStartup gives its text ("MFStartup: …") and leaves nothing started.
Result<MfThreadSession> mf_startup();

}  // namespace nurvo::media
