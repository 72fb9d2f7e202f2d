#pragma once
// The audio test report's JSON form, as the command line prints it.

#include <string>

#include "core/json/writer.h"
#include "media/audio/audio_test_report.h"

namespace nurvo::audio {

// Pretty (two-space indent), keys in record order, the source's kind as "kind", integers for
// the percentages, null for absent values, each level as its float's own shortest text and
// null when not finite. No line feed at the end.
std::string audio_test_report_to_json_pretty(const AudioTestReport& report);

// Found by the member walkers for the report's list of sources.
void write_json(json::Writer& out, const AudioTestSource& source);

}  // namespace nurvo::audio
