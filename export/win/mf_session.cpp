#include "export/win/mf_session.h"

#include <windows.h>

#include <mfapi.h>
#include <objbase.h>

#include "export/win/mf_step.h"

namespace nurvo::exporter {

Result<std::shared_ptr<MediaFoundationSession>> MediaFoundationSession::start() {
    // A thread already in another apartment keeps it; Media Foundation works from either.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    constexpr ULONG mf_version = 0x00020070;
    if (const HRESULT started = ::MFStartup(mf_version, MFSTARTUP_FULL); FAILED(started)) {
        if (SUCCEEDED(com)) {
            ::CoUninitialize();
        }
        return fail(mf_step_error("MFStartup", started));
    }
    return std::shared_ptr<MediaFoundationSession>(new MediaFoundationSession(SUCCEEDED(com)));
}

MediaFoundationSession::~MediaFoundationSession() {
    (void)::MFShutdown();  // nothing to do about a failure at the end of an attempt
    if (com_joined_) {
        ::CoUninitialize();
    }
}

}  // namespace nurvo::exporter
