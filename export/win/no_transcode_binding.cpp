#include "export/transcode_seam.h"

namespace nurvo::exporter {

// The Media Foundation re-encode is not part of this build: each attempt fails at its start.
TranscodeBinding platform_transcode_binding() {
    return TranscodeBinding{
        []() -> Result<std::unique_ptr<DecodedSource>> {
            return fail("re-encoding is not available in this build yet");
        },
        []() -> Result<std::unique_ptr<EncodingSink>> {
            return fail("re-encoding is not available in this build yet");
        }};
}

}  // namespace nurvo::exporter
