/*
 * Lists the graphics adapters through a DXGI factory. For each adapter whose description can be
 * read, it builds a record from the description, IDs, flags and dedicated memory, plus whether one
 * of its outputs shows the foreground window's monitor, and keeps the adapter beside the record.
 */
#include "media/win/video/adapters.h"

#include <span>

#include "media/video/adapter_record.h"

namespace nurvo::video {
namespace {

using Microsoft::WRL::ComPtr;

bool shows_monitor(IDXGIAdapter1& adapter, HMONITOR monitor) {
    bool found = false;
    // EnumOutputs fails past the last output, which ends the loop; every output is visited, even
    // after a match.
    for (UINT index = 0;; ++index) {
        ComPtr<IDXGIOutput> output;
        if (FAILED(adapter.EnumOutputs(index, &output)) || !output) {
            break;
        }
        DXGI_OUTPUT_DESC desc{};
        if (SUCCEEDED(output->GetDesc(&desc)) && desc.Monitor == monitor) {
            found = true;
        }
    }
    return found;
}

}  // namespace

std::vector<AdapterEntry> enumerate_adapters() {
    std::vector<AdapterEntry> entries;
    ComPtr<IDXGIFactory1> factory;
    if (FAILED(::CreateDXGIFactory1(__uuidof(IDXGIFactory1),
                                    reinterpret_cast<void**>(factory.GetAddressOf())))) {
        return entries;
    }
    // With no foreground window the primary monitor stands in.
    const HMONITOR foreground =
        ::MonitorFromWindow(::GetForegroundWindow(), MONITOR_DEFAULTTOPRIMARY);
    for (UINT index = 0;; ++index) {
        ComPtr<IDXGIAdapter1> adapter;
        if (FAILED(factory->EnumAdapters1(index, &adapter)) || !adapter) {
            break;
        }
        DXGI_ADAPTER_DESC1 desc{};
        if (FAILED(adapter->GetDesc1(&desc))) {
            continue;
        }
        // The cast below reads the WCHAR description as char16_t, which needs the same size; the
        // span covers the whole fixed array, terminator and all.
        static_assert(sizeof(wchar_t) == sizeof(char16_t));
        const RawAdapterDescription raw{
            std::span<const char16_t>(reinterpret_cast<const char16_t*>(desc.Description),
                                      std::size(desc.Description)),
            desc.VendorId,
            desc.DeviceId,
            desc.Flags,
            desc.DedicatedVideoMemory,
            shows_monitor(*adapter.Get(), foreground)};
        entries.push_back(AdapterEntry{adapter_record(raw), std::move(adapter)});
    }
    return entries;
}

}  // namespace nurvo::video
