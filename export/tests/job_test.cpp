#include "export/job.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "export/event.h"

namespace nurvo::exporter {
namespace {

TEST(Job, ReadsObjectsAndArraysAndRefusesWithTheReadersTexts) {
    struct Case {
        const char* text;
        const char* error;  // empty: accepted
    };
    const Case cases[] = {
        {R"({})", "missing field `input` at line 1 column 2"},
        {R"({"input":"a.mp4","output":"b.mp4","start_ms":0,"mode":"full"})", ""},
        {R"({"input":"a","output":"b","start_ms":5,"mode":{"full":null},"extra":[1]})", ""},
        {R"({"input":"a","output":"b","start_ms":5,"mode":"Full"})",
         "unknown variant `Full`, expected one of `full`, `compact` at line 1 column 52"},
        {R"({"input":"a","output":"b","start_ms":5,"mode":{"full":{}}})",
         "invalid type: map, expected unit variant at line 1 column 56"},
        {R"({"input":"a","output":"b","start_ms":5,"mode":{"full":null,"compact":null}})",
         "invalid value: map, expected map with a single key at line 1 column 74"},
        {R"({"input":"a","output":"b","start_ms":5,"mode":7})",
         "invalid type: integer `7`, expected string or map at line 1 column 47"},
        {R"({"input":"a","output":"b","start_ms":-1,"mode":"full"})",
         "invalid value: integer `-1`, expected u64 at line 1 column 39"},
        {R"(["a","b",0])",
         "invalid length 3, expected struct Job with 6 elements at line 1 column 11"},
        {R"(["a","b",0,null,"compact",null])", ""},
        {R"(["a","b",0,null,"compact",null,1])",
         "invalid length 7, expected 6 elements in sequence at line 1 column 33"},
        {R"(7)", "invalid type: integer `7`, expected struct Job at line 1 column 1"},
        {R"()", "EOF while parsing a value at line 1 column 0"},
    };
    for (const Case& c : cases) {
        Result<Job> job = parse_job(c.text);
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(job) << c.text << ": " << job.error().message;
        } else {
            ASSERT_FALSE(job) << c.text;
            EXPECT_EQ(job.error().message, c.error) << c.text;
        }
    }
}

TEST(Job, AbsentEndAndLimitMeanTheClipsEndAndTwentyMillionBytes) {
    Result<Job> job = parse_job(R"({"mode":"compact","start_ms":1500,"output":"o","input":"i"})");
    ASSERT_TRUE(job) << job.error().message;
    EXPECT_EQ(job->input, "i");
    EXPECT_EQ(job->output, "o");
    EXPECT_EQ(job->start_ms, 1500u);
    EXPECT_EQ(job->end_ms, std::nullopt);
    EXPECT_EQ(job->mode, ExportMode::compact);
    EXPECT_EQ(job->byte_limit(), 20'000'000u);

    Result<Job> array = parse_job(R"(["i","o",1,2000,{"compact":null},500000])");
    ASSERT_TRUE(array) << array.error().message;
    EXPECT_EQ(array->end_ms, 2000u);
    EXPECT_EQ(array->byte_limit(), 500'000u);
}

TEST(Job, WritesItsMembersInOrderAndReadsThemBack) {
    const Job job{"C:\\clips\\a \"b\".mp4", "out.mp4", 10, 20, ExportMode::compact, std::nullopt};
    const std::string text = job_json(job);
    EXPECT_EQ(text,
              R"({"input":"C:\\clips\\a \"b\".mp4","output":"out.mp4","start_ms":10,"end_ms":20,)"
              R"("mode":"compact","max_bytes":null})");
    Result<Job> back = parse_job(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->input, job.input);
    EXPECT_EQ(back->end_ms, 20u);
}

TEST(ExportEvent, LinesAreCompactJsonWithOneMember) {
    struct Case {
        ExportEvent event;
        const char* line;
    };
    const float infinity = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {{ExportEvent::Progress{0.011F}}, R"({"progress":0.011})"},
        {{ExportEvent::Progress{1.0F}}, R"({"progress":1.0})"},
        {{ExportEvent::Progress{0.0F}}, R"({"progress":0.0})"},
        {{ExportEvent::Progress{0.1F}}, R"({"progress":0.1})"},
        {{ExportEvent::Progress{infinity}}, R"({"progress":null})"},
        {{ExportEvent::Progress{std::nanf("")}}, R"({"progress":null})"},
        {{ExportEvent::Done{Outcome{1234, 5000, false, std::nullopt}}},
         R"({"done":{"bytes":1234,"duration_ms":5000,"reencoded":false,"detail":null}})"},
        {{ExportEvent::Done{Outcome{9, 60000, true, "1280\u00d7720 \u00b7 30 fps"}}},
         "{\"done\":{\"bytes\":9,\"duration_ms\":60000,\"reencoded\":true,"
         "\"detail\":\"1280\u00d7720 \u00b7 30 fps\"}}"},
        {{ExportEvent::Error{"a \"b\"\\\n\t\r\b\f\x01\x1f/é"}},
         R"({"error":"a \"b\"\\\n\t\r\b\f\u0001\u001f/é"})"},
        {{ExportEvent::Paused{true}}, R"({"paused":true})"},
        {{ExportEvent::Paused{false}}, R"({"paused":false})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(write_event_json(c.event), c.line);
    }
}

}  // namespace
}  // namespace nurvo::exporter
