// The friendly-name key is defined here, the one place that reads it: its header only declares
// it unless <initguid.h> comes first.
#include <initguid.h>

#include "media/win/audio/wasapi_endpoints.h"

#include <functiondiscoverykeys_devpkey.h>
#include <propidl.h>

#include "media/win/hresult_text.h"

namespace nurvo::media {

namespace {

// device_name returns this whenever the friendly name cannot be read or converted.
constexpr std::string_view unnamed_device = "(unnamed device)";

// Any flow other than render maps to capture.
EDataFlow data_flow(audio::EndpointFlow flow) {
    return flow == audio::EndpointFlow::render ? eRender : eCapture;
}

// Any role other than console maps to communications.
ERole endpoint_role(audio::EndpointRole role) {
    return role == audio::EndpointRole::console ? eConsole : eCommunications;
}

// Frees a string the endpoint allocated.
struct TaskMemory {
    // CoTaskMemFree accepts null, so an id that was never filled frees nothing.
    wchar_t* text = nullptr;
    TaskMemory() = default;
    TaskMemory(const TaskMemory&) = delete;
    TaskMemory& operator=(const TaskMemory&) = delete;
    ~TaskMemory() { ::CoTaskMemFree(text); }
};

// Clears a property value whatever it holds.
struct PropertyValue {
    PROPVARIANT value;
    // PropVariantInit leaves the value empty, so clearing one that GetValue never filled is
    // harmless.
    PropertyValue() { ::PropVariantInit(&value); }
    PropertyValue(const PropertyValue&) = delete;
    PropertyValue& operator=(const PropertyValue&) = delete;
    ~PropertyValue() { ::PropVariantClear(&value); }
};

}  // namespace

// A success that leaves the pointer null is still an error, worded with S_OK's text.
Result<ComPtr<IMMDeviceEnumerator>> device_enumerator() {
    ComPtr<IMMDeviceEnumerator> enumerator;
    const HRESULT created = ::CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                               __uuidof(IMMDeviceEnumerator),
                                               reinterpret_cast<void**>(enumerator.GetAddressOf()));
    if (FAILED(created)) {
        return fail(win::hresult_text("MMDeviceEnumerator", created));
    }
    if (!enumerator) {
        return fail(win::hresult_text("MMDeviceEnumerator", S_OK));
    }
    return enumerator;
}

std::string device_name(IMMDevice& endpoint) {
    ComPtr<IPropertyStore> store;
    // The name is not essential, so every failure here gives the fallback name instead of an
    // error.
    if (FAILED(endpoint.OpenPropertyStore(STGM_READ, &store)) || !store) {
        return std::string(unnamed_device);
    }
    PropertyValue name;
    // The value comes as a wide string; mingw-w64 does not declare PropVariantToBSTR.
    if (FAILED(store->GetValue(PKEY_Device_FriendlyName, &name.value)) ||
        name.value.vt != VT_LPWSTR || name.value.pwszVal == nullptr) {
        return std::string(unnamed_device);
    }
    // A name that is not valid UTF-16 also gives the fallback name.
    auto text = strict_utf8(name.value.pwszVal);
    return text ? *text : std::string(unnamed_device);
}

// Empty when GetId fails or the id is not valid UTF-16. TaskMemory frees the id string on every
// path.
std::optional<std::string> endpoint_id(IMMDevice& endpoint) {
    TaskMemory id;
    if (FAILED(endpoint.GetId(&id.text)) || id.text == nullptr) {
        return std::nullopt;
    }
    return strict_utf8(id.text);
}

// `context` names the caller's step in the error. A null endpoint on success fails as well.
Result<ComPtr<IMMDevice>> default_endpoint(IMMDeviceEnumerator& enumerator,
                                           audio::EndpointFlow flow, audio::EndpointRole role,
                                           std::string_view context) {
    ComPtr<IMMDevice> endpoint;
    const HRESULT found =
        enumerator.GetDefaultAudioEndpoint(data_flow(flow), endpoint_role(role), &endpoint);
    if (FAILED(found)) {
        return fail(win::hresult_text(context, found));
    }
    if (!endpoint) {
        return fail(win::hresult_text(context, S_OK));
    }
    return endpoint;
}

// Only capture endpoints are asked for. Any failure gives none, which the device list treats as no
// default.
std::optional<std::string> default_endpoint_id(IMMDeviceEnumerator& enumerator,
                                               audio::EndpointRole role) {
    ComPtr<IMMDevice> endpoint;
    if (FAILED(enumerator.GetDefaultAudioEndpoint(eCapture, endpoint_role(role), &endpoint)) ||
        !endpoint) {
        return std::nullopt;
    }
    return endpoint_id(*endpoint.Get());
}

// Converts in two passes: the first asks for the UTF-8 length, the second fills a string of
// exactly that length. WC_ERR_INVALID_CHARS makes an unpaired surrogate fail, which gives nullopt.
// Empty input is answered directly because a zero-length conversion reports 0. For example, L"Mic"
// gives 3 bytes and "é" gives 2.
std::optional<std::string> strict_utf8(std::wstring_view utf16) {
    if (utf16.empty()) {
        return std::string();
    }
    const int wide_length = static_cast<int>(utf16.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(),
                                             wide_length, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return std::nullopt;
    }
    // The input length is passed explicitly, so no terminator is counted or written.
    std::string text(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), wide_length, text.data(),
                          length, nullptr, nullptr);
    return text;
}

}  // namespace nurvo::media
