// The WebView2 host. The web view needs the WebView2 runtime, reached through
// WebView2Loader.dll beside Nurvo.exe (never from the search path). Without it the window cannot
// be built, and says why; the next open tries again.
#include "shell/webview/native_host.h"

#include <windows.h>

#include <combaseapi.h>

#include <string>

#include "shell/window/user_formats.h"

namespace nurvo::webview {
namespace {

// The loader's export that tells whether a runtime is installed.
using BrowserVersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

std::string hex_hresult(HRESULT result) {
    static constexpr char digits[] = "0123456789ABCDEF";
    auto value = static_cast<unsigned long>(result);
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = digits[value & 15U];
        value >>= 4U;
    }
    return "0x" + text;
}

// Succeeds when a runtime can be used; its text says why not.
Result<void> runtime_available() {
    HMODULE loader =
        ::LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    if (loader == nullptr) {
        return fail("the WebView2 runtime is not available (no WebView2Loader.dll beside "
                    "Nurvo.exe)");
    }
    auto version = reinterpret_cast<BrowserVersionFunction>(
        reinterpret_cast<void*>(::GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
    if (version == nullptr) {
        ::FreeLibrary(loader);
        return fail("the WebView2 runtime is not available (WebView2Loader.dll lacks "
                    "GetAvailableCoreWebView2BrowserVersionString)");
    }
    LPWSTR text = nullptr;
    const HRESULT result = version(nullptr, &text);
    if (text != nullptr) {
        ::CoTaskMemFree(text);
    }
    ::FreeLibrary(loader);
    if (FAILED(result) || text == nullptr) {
        return fail("the WebView2 runtime is not available (" + hex_hresult(result) + ")");
    }
    return {};
}

class WebView2Host final : public WebViewHost {
  public:
    explicit WebView2Host(HostOptions options) : options_(std::move(options)) {}

    Result<std::shared_ptr<window::Window>> build(const window::WindowSpec&) override {
        if (Result<void> available = runtime_available(); !available) {
            return fail(available.error());
        }
        return fail("the WebView2 window is not part of this build yet");
    }

    std::shared_ptr<window::Window> find(std::string_view) override { return nullptr; }

    std::optional<std::string> time_format() override { return window::user_formats().time; }
    std::optional<std::string> date_format() override { return window::user_formats().date; }

    Result<void> emit(std::string_view, std::string) override { return {}; }  // no window

    void set_media_handler(SchemeHandler handler) override { media_ = std::move(handler); }

    void set_media_addresses(MediaBases bases, std::optional<std::string> loopback_origin) override {
        options_.media_bases = std::move(bases);
        options_.origins.media_loopback = std::move(loopback_origin);
    }

  private:
    HostOptions options_;
    SchemeHandler media_;
};

}  // namespace

std::shared_ptr<WebViewHost> make_native_host(HostOptions options) {
    return std::make_shared<WebView2Host>(std::move(options));
}

}  // namespace nurvo::webview
