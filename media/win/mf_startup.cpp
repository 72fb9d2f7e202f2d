#include "media/win/mf_startup.h"

#include <windows.h>
#include <mfapi.h>
#include <objbase.h>

#include "media/win/hresult_text.h"

namespace nurvo::media {

Result<void> mf_startup() {
    // A thread already in another apartment keeps it; Media Foundation works from either.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(com) && com != RPC_E_CHANGED_MODE) {
        return fail(win::hresult_text("CoInitializeEx", com));
    }
    constexpr ULONG mf_version = 0x00020070;
    const HRESULT started = ::MFStartup(mf_version, MFSTARTUP_LITE);
    if (FAILED(started)) {
        return fail(win::hresult_text("MFStartup", started));
    }
    return {};
}

}  // namespace nurvo::media
