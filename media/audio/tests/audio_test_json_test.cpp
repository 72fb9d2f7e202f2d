// The audio test report's JSON form: layout, key order and values, checked against Python.

#include "media/audio/audio_test_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/testing/python.h"
#include "core/testing/temp_dir.h"

namespace nurvo::audio {
namespace {

TEST(AudioTestJson, PrettyLayoutInTheRecordsKeyOrder) {
    // Positional fields: seconds, sources, mix peak, mix RMS, WAV path, notes. Each source gives
    // kind, device, format, gain, peak, RMS, muted, volume and problems.
    const AudioTestReport report{
        2.0f,
        {{SourceKind::system,
          "Speakers",
          "48000 Hz × 2 ch (32 bit float)",
          100,
          -6.02f,
          -9.03f,
          false,
          80u,
          {}}},
        -6.02f,
        -9.03f,
        "/tmp/audio-test.wav",
        {"the microphone is disabled (audio.microphone = false)"},
    };
    EXPECT_EQ(audio_test_report_to_json_pretty(report),
              R"json({
  "seconds": 2.0,
  "sources": [
    {
      "kind": "system",
      "device": "Speakers",
      "format": "48000 Hz × 2 ch (32 bit float)",
      "gain_percent": 100,
      "peak_dbfs": -6.02,
      "rms_dbfs": -9.03,
      "muted": false,
      "volume_percent": 80,
      "problems": []
    }
  ],
  "mix_peak_dbfs": -6.02,
  "mix_rms_dbfs": -9.03,
  "wav_path": "/tmp/audio-test.wav",
  "notes": [
    "the microphone is disabled (audio.microphone = false)"
  ]
})json");
}

// The float's bit pattern in hex, so floats are compared exactly against the values Python read
// back.
std::string bits(float value) {
    return fmt::format("{:08x}", std::bit_cast<std::uint32_t>(value));
}

// Python's json reads every key in order, the kinds of values, nulls, and floats that round to
// the report's own 32-bit values.
TEST(AudioTestJson, PythonReadsKeysTypesNullsAndTheExactFloats) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Edge values: the largest uint32 gain, NaN and empty optionals written as null, quotes in a
    // device name that need escaping, an empty format and a missing WAV path.
    const AudioTestReport report{
        1.9999999f,
        {{SourceKind::system,
          "Null Output",
          "48000 Hz × 2 ch (32 bit float)",
          100,
          -6.0206f,
          -9.0309f,
          false,
          100u,
          {}},
         {SourceKind::microphone,
          "usb-mic \"7\"",
          "",
          4294967295u,
          -120.0f,
          nan,
          std::nullopt,
          std::nullopt,
          {"could not open the microphone: gone", "second"}}},
        29.97f,
        1e-7f,
        std::nullopt,
        {},
    };
    nurvo::testing::TempDir dir;
    const auto file = dir / "report.json";
    nurvo::testing::write_file(file, audio_test_report_to_json_pretty(report));
    const auto read = nurvo::testing::run_python(
        nurvo::testing::source_dir() / "media/audio/tests/check_audio_test_json.py",
        {file.string()});
    // When Python cannot run, the test is skipped rather than failed.
    if (!read) {
        GTEST_SKIP() << "python3 cannot run here";
    }
    ASSERT_EQ(read->exit_code, 0) << read->output;
    std::vector<std::string> lines;
    std::istringstream stream(read->output);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    // Both sources must list the same keys in the same order.
    const std::string source_keys =
        "object kind,device,format,gain_percent,peak_dbfs,rms_dbfs,muted,volume_percent,problems";
    // One line per value in document order, with the type and exact value the script reports.
    const std::vector<std::string> expected = {
        "$ object seconds,sources,mix_peak_dbfs,mix_rms_dbfs,wav_path,notes",
        "seconds f32 " + bits(1.9999999f),
        "sources array 2",
        "sources[0] " + source_keys,
        "sources[0].kind str system",
        "sources[0].device str Null Output",
        "sources[0].format str 48000 Hz × 2 ch (32 bit float)",
        "sources[0].gain_percent int 100",
        "sources[0].peak_dbfs f32 " + bits(-6.0206f),
        "sources[0].rms_dbfs f32 " + bits(-9.0309f),
        "sources[0].muted bool false",
        "sources[0].volume_percent int 100",
        "sources[0].problems array 0",
        "sources[1] " + source_keys,
        "sources[1].kind str microphone",
        "sources[1].device str usb-mic \"7\"",
        "sources[1].format str ",
        "sources[1].gain_percent int 4294967295",
        "sources[1].peak_dbfs f32 " + bits(-120.0f),
        "sources[1].rms_dbfs null",
        "sources[1].muted null",
        "sources[1].volume_percent null",
        "sources[1].problems array 2",
        "sources[1].problems[0] str could not open the microphone: gone",
        "sources[1].problems[1] str second",
        "mix_peak_dbfs f32 " + bits(29.97f),
        "mix_rms_dbfs f32 " + bits(1e-7f),
        "wav_path null",
        "notes array 0",
    };
    EXPECT_EQ(lines, expected);
}

// Each float is written as the shortest text that reads back as the same float, e.g. 29.97 rather
// than a longer decimal expansion.
TEST(AudioTestJson, EachFloatIsItsOwnShortestText) {
    AudioTestReport report;
    report.seconds = 29.97f;
    report.mix_peak_dbfs = -119.95f;
    // Infinity is written as null, like NaN.
    report.mix_rms_dbfs = std::numeric_limits<float>::infinity();
    const std::string text = audio_test_report_to_json_pretty(report);
    EXPECT_THAT(text, ::testing::HasSubstr(R"("seconds": 29.97,)"));
    EXPECT_THAT(text, ::testing::HasSubstr(R"("mix_peak_dbfs": -119.95,)"));
    EXPECT_THAT(text, ::testing::HasSubstr(R"("mix_rms_dbfs": null,)"));
}

}  // namespace
}  // namespace nurvo::audio
