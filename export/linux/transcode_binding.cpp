/*
 * Gives the Linux re-encode its two factories: one makes the libav decoded source, the other a
 * libav sink that opens its output through a copy of `open_output` taken into the lambda.
 */
#include "export/linux/libav_sink.h"
#include "export/linux/libav_source.h"
#include "export/transcode_seam.h"

namespace nurvo::exporter {

TranscodeBinding platform_transcode_binding(const OutputOpener& open_output) {
    return TranscodeBinding{
        []() -> Result<std::unique_ptr<DecodedSource>> { return make_libav_source(); },
        [open_output]() -> Result<std::unique_ptr<EncodingSink>> {
            return make_libav_sink(open_output);
        }};
}

}  // namespace nurvo::exporter
