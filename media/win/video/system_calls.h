#pragma once
// Calls that not every system exports (Wine lacks the first two), resolved when first used so
// that the program still loads where they are missing; and the Media Foundation attribute
// identifiers the toolchain's headers leave undeclared.

#include <windows.h>
#include <dxgi.h>
#include <evr.h>
#include <inspectable.h>

#include <cstdint>

extern "C" {
extern const GUID MFT_FRIENDLY_NAME_Attribute;
extern const GUID MFT_ENUM_HARDWARE_URL_Attribute;
}

namespace nurvo::win {

// NTSTATUS of "procedure not found", given when the call is missing.
inline constexpr std::uint32_t status_procedure_not_found = 0xC000007A;

// D3DKMTSetProcessSchedulingPriorityClass for the current process; its NTSTATUS, 0 on success.
std::uint32_t set_process_scheduling_priority_class(std::uint32_t priority_class) noexcept;

// CreateDirect3D11DeviceFromDXGIDevice; HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) when missing.
HRESULT create_direct3d11_device_from_dxgi_device(IDXGIDevice* device,
                                                  IInspectable** graphics_device) noexcept;

// MFCreateTrackedSample; HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND) when missing.
HRESULT create_tracked_sample(IMFTrackedSample** sample) noexcept;

}  // namespace nurvo::win
