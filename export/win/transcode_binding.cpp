#include <memory>

#include "export/transcode_seam.h"
#include "export/win/mf_session.h"
#include "export/win/mf_sink.h"
#include "export/win/mf_source.h"

namespace nurvo::exporter {

namespace {

// The attempt's Media Foundation: started with its source, shared by its sink, shut down when
// both are gone, so the next attempt starts it again.
Result<std::shared_ptr<MediaFoundationSession>> attempt_session(
    std::weak_ptr<MediaFoundationSession>& current) {
    if (std::shared_ptr<MediaFoundationSession> running = current.lock()) {
        return running;
    }
    Result<std::shared_ptr<MediaFoundationSession>> started = MediaFoundationSession::start();
    if (started) {
        current = *started;
    }
    return started;
}

}  // namespace

// Media Foundation's sink writer makes its file itself, so the sink takes no opener; the
// re-encode empties the file through the opener before each attempt.
TranscodeBinding platform_transcode_binding(const OutputOpener& /*open_output*/) {
    auto current = std::make_shared<std::weak_ptr<MediaFoundationSession>>();
    return TranscodeBinding{
        [current]() -> Result<std::unique_ptr<DecodedSource>> {
            Result<std::shared_ptr<MediaFoundationSession>> session = attempt_session(*current);
            if (!session) {
                return fail(std::move(session.error()));
            }
            return make_mf_source(std::move(*session));
        },
        [current]() -> Result<std::unique_ptr<EncodingSink>> {
            Result<std::shared_ptr<MediaFoundationSession>> session = attempt_session(*current);
            if (!session) {
                return fail(std::move(session.error()));
            }
            return make_mf_sink(std::move(*session));
        }};
}

}  // namespace nurvo::exporter
