#pragma once
// The re-encode's failed steps in Media Foundation words: "{step} failed: {message} (0x…)".

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::exporter {

std::string mf_step_error(std::string_view step, HRESULT hresult);

// The file URL Media Foundation is given: the path made absolute (a relative one would resolve
// against whatever folder Media Foundation's scheme handler assumes).
std::wstring mf_file_url(const std::filesystem::path& path);

// A call that reports success but hands back no object has failed its step as well.
template <class T>
Result<void> mf_created(HRESULT hresult, const T* object, std::string_view step) {
    if (FAILED(hresult)) {
        return fail(mf_step_error(step, hresult));
    }
    if (object == nullptr) {
        return fail(mf_step_error(step, E_POINTER));
    }
    return {};
}

inline Result<void> mf_check(HRESULT hresult, std::string_view step) {
    if (FAILED(hresult)) {
        return fail(mf_step_error(step, hresult));
    }
    return {};
}

}  // namespace nurvo::exporter
