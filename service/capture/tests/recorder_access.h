#pragma once
// The tests' way into a Recorder: its guarded state and its sources, which the product reaches
// only in the pipeline and the pump. Tests read them to check what a call left behind and set
// them to build a situation that would take a real capture to reach.

#include "service/capture/pump.h"
#include "service/capture/recorder.h"
#include "service/capture/recorder_sources.h"
#include "service/capture/recorder_state.h"

namespace nurvo::service::capture {

struct RecorderTestAccess {
    static RecorderState& state(Recorder& recorder) noexcept { return recorder.state_; }
    static const RecorderSources& sources(const Recorder& recorder) noexcept {
        return recorder.sources_;
    }
};

inline RecorderState& state_of(Recorder& recorder) noexcept {
    return RecorderTestAccess::state(recorder);
}

inline const RecorderSources& sources_of(const Recorder& recorder) noexcept {
    return RecorderTestAccess::sources(recorder);
}

// What a pipeline started now would share with its pump thread.
inline pipeline::PumpLinks pump_links_of(Recorder& recorder) {
    return state_of(recorder).pump_links(sources_of(recorder));
}

}  // namespace nurvo::service::capture
