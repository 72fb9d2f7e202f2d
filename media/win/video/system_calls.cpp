#include "media/win/video/system_calls.h"

namespace nurvo::win {
namespace {

// The address of `name` in an already loaded or loadable system library; none when missing.
// Modules stay loaded for the life of the process, so the address stays valid.
FARPROC system_procedure(const wchar_t* module, const char* name) noexcept {
    HMODULE handle = ::GetModuleHandleW(module);
    if (handle == nullptr) {
        handle = ::LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    return handle != nullptr ? ::GetProcAddress(handle, name) : nullptr;
}

template <typename Function>
Function resolve(const wchar_t* module, const char* name) noexcept {
    // The cast between function pointer types is how GetProcAddress is meant to be used.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(system_procedure(module, name)));
}

constexpr HRESULT procedure_missing = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);

}  // namespace

std::uint32_t set_process_scheduling_priority_class(std::uint32_t priority_class) noexcept {
    using SetPriorityClass = LONG(WINAPI*)(HANDLE, INT);
    static const auto call =
        resolve<SetPriorityClass>(L"gdi32.dll", "D3DKMTSetProcessSchedulingPriorityClass");
    if (call == nullptr) {
        return status_procedure_not_found;
    }
    return static_cast<std::uint32_t>(
        call(::GetCurrentProcess(), static_cast<INT>(priority_class)));
}

HRESULT create_direct3d11_device_from_dxgi_device(IDXGIDevice* device,
                                                  IInspectable** graphics_device) noexcept {
    using Create = HRESULT(WINAPI*)(IDXGIDevice*, IInspectable**);
    static const auto call = resolve<Create>(L"d3d11.dll", "CreateDirect3D11DeviceFromDXGIDevice");
    return call != nullptr ? call(device, graphics_device) : procedure_missing;
}

HRESULT create_tracked_sample(IMFTrackedSample** sample) noexcept {
    using Create = HRESULT(WINAPI*)(IMFTrackedSample**);
    static const auto call = resolve<Create>(L"mfplat.dll", "MFCreateTrackedSample");
    return call != nullptr ? call(sample) : procedure_missing;
}

}  // namespace nurvo::win
