#pragma once
// Taking over a reference we already own. The toolchain's ComPtr::Attach adds a reference of its
// own (unlike the Windows SDK's), which would leak every adopted object; this never does.

#include <wrl/client.h>

namespace nurvo::win {

template <typename T>
Microsoft::WRL::ComPtr<T> adopt(T* owned) noexcept {
    Microsoft::WRL::ComPtr<T> held;
    *held.GetAddressOf() = owned;
    return held;
}

}  // namespace nurvo::win
