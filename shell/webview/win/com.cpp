/*
 * Formats HRESULTs as fixed-width hexadecimal text, and copies wide strings into COM task memory
 * for interfaces that hand strings to their callers.
 */
#include "shell/webview/win/com.h"

#include <cstring>

namespace nurvo::webview::win {

std::string hresult_text(HRESULT result) {
    static constexpr char digits[] = "0123456789ABCDEF";
    auto value = static_cast<unsigned long>(result);
    // Eight digits are filled from the last one, one nibble each, so leading zeros stay: S_OK
    // gives "0x00000000".
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = digits[value & 15U];
        value >>= 4U;
    }
    return "0x" + text;
}

LPWSTR task_copy(const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), bytes);
    }
    return copy;
}

}  // namespace nurvo::webview::win
