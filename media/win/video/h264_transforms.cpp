/*
 * Lists the hardware H.264 encoder transforms that take NV12 input, and counts them under a Media
 * Foundation session started just for the count.
 */
#include "media/win/video/h264_transforms.h"

#include <mfapi.h>
#include <mftransform.h>

#include "media/win/mf_startup.h"
#include "media/win/video/com_adopt.h"

namespace nurvo::video {

HRESULT list_hardware_h264_transforms(std::vector<Microsoft::WRL::ComPtr<IMFActivate>>& found) {
    const MFT_REGISTER_TYPE_INFO input{MFMediaType_Video, MFVideoFormat_NV12};
    const MFT_REGISTER_TYPE_INFO output{MFMediaType_Video, MFVideoFormat_H264};
    IMFActivate** activates = nullptr;
    UINT32 count = 0;
    // The sort-and-filter flag leaves the order to Media Foundation, and callers keep that order.
    const HRESULT hr = ::MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER,
                                   MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_SORTANDFILTER, &input,
                                   &output, &activates, &count);
    if (FAILED(hr)) {
        return hr;
    }
    // Null entries are skipped, so the count can be lower than `count`.
    for (UINT32 i = 0; i < count; ++i) {
        if (activates[i] != nullptr) {
            // The list's reference moves into the holder.
            found.push_back(win::adopt(activates[i]));
        }
    }
    ::CoTaskMemFree(activates);
    // The array itself is freed, while the references it held now live in `found`.
    return hr;
}

std::uint32_t count_hardware_h264_encoders() {
    // If Media Foundation cannot start on this thread, the count is simply 0.
    const Result<media::MfThreadSession> session = media::mf_startup();
    if (!session) {
        return 0;
    }
    std::vector<Microsoft::WRL::ComPtr<IMFActivate>> found;  // released before the session ends
    if (FAILED(list_hardware_h264_transforms(found))) {
        return 0;
    }
    return static_cast<std::uint32_t>(found.size());
}

}  // namespace nurvo::video
