#include "media/win/mf_startup.h"

#include <windows.h>
#include <mfapi.h>
#include <objbase.h>

#include "media/win/hresult_text.h"

namespace nurvo::media {

MfThreadSession::MfThreadSession(MfThreadSession&& other) noexcept
    : com_(other.com_), media_foundation_(other.media_foundation_) {
    other.com_ = false;
    other.media_foundation_ = false;
}

MfThreadSession::~MfThreadSession() {
    if (media_foundation_) {
        (void)::MFShutdown();  // nothing to do about a failure at the end
    }
    if (com_) {
        ::CoUninitialize();
    }
}

Result<MfThreadSession> mf_startup() {
    // S_OK and S_FALSE each count one initialisation to undo; RPC_E_CHANGED_MODE (a thread in
    // another apartment) and other failures none.
    const bool com = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    constexpr ULONG mf_version = 0x00020070;
    const HRESULT started = ::MFStartup(mf_version, MFSTARTUP_LITE);
    if (FAILED(started)) {
        if (com) {
            ::CoUninitialize();
        }
        return fail(win::hresult_text("MFStartup", started));
    }
    return MfThreadSession(com);
}

}  // namespace nurvo::media
