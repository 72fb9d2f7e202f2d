/*
 * Describes the audio test records to the JSON member walker: each visit names the record and
 * lists its members in order, with the levels written through F32Text and the kind as a word. Both
 * write_json and the pretty report writer go through json::write_object, which runs these visits.
 */
#include "media/audio/audio_test_json.h"

#include "core/json/float_text.h"
#include "core/json/members.h"

namespace nurvo::audio {

namespace {

// A 32-bit float: the float's own shortest text, null when not finite.
struct F32Text {
    static void write(json::Writer& out, float value) {
        out.floating(json::shortest_float_as_double(value));
    }
};

struct KindName {
    static void write(json::Writer& out, SourceKind kind) {
        // Any kind other than system is written as "microphone".
        out.string(kind == SourceKind::system ? "system" : "microphone");
    }
};

}  // namespace

// Every member is required, so optional fields such as muted and volume_percent are still written,
// as null when absent.
void visit(auto& v, json::Of<AudioTestSource> auto& source) {
    v.name("struct AudioTestSource");
    v("kind", source.kind, json::required, KindName{});
    v("device", source.device, json::required);
    v("format", source.format, json::required);
    v("gain_percent", source.gain_percent, json::required);
    v("peak_dbfs", source.peak_dbfs, json::required, F32Text{});
    v("rms_dbfs", source.rms_dbfs, json::required, F32Text{});
    v("muted", source.muted, json::required);
    v("volume_percent", source.volume_percent, json::required);
    v("problems", source.problems, json::required);
}

void visit(auto& v, json::Of<AudioTestReport> auto& report) {
    v.name("struct AudioTestReport");
    v("seconds", report.seconds, json::required, F32Text{});
    v("sources", report.sources, json::required);
    v("mix_peak_dbfs", report.mix_peak_dbfs, json::required, F32Text{});
    v("mix_rms_dbfs", report.mix_rms_dbfs, json::required, F32Text{});
    // Required too: a report without a WAV file still carries wav_path, as null.
    v("wav_path", report.wav_path, json::required);
    v("notes", report.notes, json::required);
}

void write_json(json::Writer& out, const AudioTestSource& source) {
    json::write_object(out, source);
}

std::string audio_test_report_to_json_pretty(const AudioTestReport& report) {
    std::string text;
    json::Writer writer(text, json::Layout::pretty);
    json::write_object(writer, report);
    return text;
}

}  // namespace nurvo::audio
