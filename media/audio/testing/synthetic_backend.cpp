/*
 * Builds each piece of a track from the script, so a scripted error or callback decides what the
 * track sees when it sets up.
 */
#include "media/audio/testing/synthetic_backend.h"

#include "media/audio/testing/passthrough_encoder.h"

namespace nurvo::audio::testing {

Result<ThreadPreparation> SyntheticBackend::prepare_thread() {
    if (script_.on_prepare) {
        script_.on_prepare();
    }
    return ThreadPreparation{};
}

Result<std::unique_ptr<SourceOpener>> SyntheticBackend::make_opener() {
    // opener_error makes the opener itself fail, before any device is looked up.
    if (script_.opener_error) {
        return fail(*script_.opener_error);
    }
    return std::make_unique<SyntheticOpener>(clock_, script_.devices);
}

Result<std::unique_ptr<AacEncoder>> SyntheticBackend::make_encoder(std::uint32_t bitrate_kbps) {
    // The order of precedence is encoder_error, then make_encoder, then the pass-through encoder
    // with the scripted failing call.
    if (script_.encoder_error) {
        return fail(*script_.encoder_error);
    }
    if (script_.make_encoder) {
        return script_.make_encoder(bitrate_kbps);
    }
    return std::make_unique<PassthroughEncoder>(script_.encoder_fail_at_call);
}

}  // namespace nurvo::audio::testing
