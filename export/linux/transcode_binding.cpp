#include "export/linux/libav_sink.h"
#include "export/linux/libav_source.h"
#include "export/transcode_seam.h"

namespace nurvo::exporter {

TranscodeBinding platform_transcode_binding() {
    return TranscodeBinding{
        []() -> Result<std::unique_ptr<DecodedSource>> { return make_libav_source(); },
        []() -> Result<std::unique_ptr<EncodingSink>> { return make_libav_sink(); }};
}

}  // namespace nurvo::exporter
