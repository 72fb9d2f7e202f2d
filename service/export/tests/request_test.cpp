/*
 * Checks that export requests are read from JSON in both object and positional-array form, with
 * their defaults and refusals, and that the worker program is recognised by name and found beside
 * the recorder. read_text parses with the pages form and hands the tree to read_request, so a
 * parse failure and a field failure both come back as a failed Result. The worker tests build a
 * temporary folder to see which file worker_beside picks.
 */
#include <gtest/gtest.h>

#include "core/json/parse.h"
#include "core/testing/temp_dir.h"
#include "service/export/request.h"
#include "service/export/worker_program.h"

namespace nurvo::service::exporter {
namespace {

// A malformed text and a rejected field both end as a failed Result here, so the refusal loop
// below checks only that reading fails.
Result<ExportRequest> read_text(std::string_view text) {
    auto tree = json::parse(text, json::Form::pages);
    if (!tree) {
        return fail(std::move(tree.error()));
    }
    return read_request(*tree, json::Form::pages);
}

TEST(ExportRequestReading, ObjectsAndArraysOfSixOrSevenValues) {
    // Object form: an unknown key such as extra is accepted, missing end_ms and dest stay empty, a
    // target object with a clipboard key selects the clipboard, and source defaults to library.
    auto object = read_text(
        R"({"id":"a.mp4","start_ms":5,"mode":"compact","target":{"clipboard":null},"extra":1})");
    ASSERT_TRUE(object) << object.error().message;
    EXPECT_EQ(object->id, "a.mp4");
    EXPECT_EQ(object->start_ms, 5U);
    EXPECT_EQ(object->end_ms, std::nullopt);
    EXPECT_EQ(object->mode, ExportMode::compact);
    EXPECT_EQ(object->target, ExportTarget::clipboard);
    EXPECT_EQ(object->dest, std::nullopt);
    EXPECT_EQ(object->source, ExportSource::library);

    // Array form in the order id, start, end, mode, target, dest, with an optional seventh value
    // for the source; six values leave the source at library.
    auto six = read_text(R"(["a.mp4",0,900,"full","file","/tmp/x.mp4"])");
    ASSERT_TRUE(six) << six.error().message;
    EXPECT_EQ(six->end_ms, 900U);
    EXPECT_EQ(six->dest, "/tmp/x.mp4");
    EXPECT_EQ(six->source, ExportSource::library);
    auto seven = read_text(R"(["a.mp4",0,null,"full","replace",null,"editor"])");
    ASSERT_TRUE(seven) << seven.error().message;
    EXPECT_EQ(seven->target, ExportTarget::replace);
    EXPECT_EQ(seven->source, ExportSource::editor);
    // Start 0 with a null end counts as the whole clip.
    EXPECT_TRUE(seven->whole_clip());

    // Refused, in order: an array of five values, an object without a target, a null source, a
    // negative start, an unknown target, and an array of eight values.
    for (const std::string_view refused :
         {R"(["a.mp4",0,null,"full","replace"])", R"({"id":"a.mp4","start_ms":0,"mode":"full"})",
          R"({"id":"a.mp4","start_ms":0,"mode":"full","target":"library","source":null})",
          R"({"id":"a.mp4","start_ms":-1,"mode":"full","target":"library"})",
          R"({"id":"a.mp4","start_ms":0,"mode":"full","target":"elsewhere"})",
          R"(["a.mp4",0,null,"full","replace",null,"editor",1])"}) {
        EXPECT_FALSE(read_text(refused)) << refused;
    }
}

// The lower-cased stem is compared, so NURVO.EXE matches while nurvo.exe.bak (stem nurvo.exe) and
// names with a suffix such as nurvo-dev do not.
TEST(ExportWorkerProgram, OnlyTheRecordersOwnNamesInAnyCase) {
    const struct {
        const char* path;
        bool worker;
    } rows[] = {
        {"/opt/nurvo/nurvo", true}, {"Nurvo.exe", true},
        {"NURVO.EXE", true},        {"/x/davive", true},
        {"Davive.exe", true},       {"nurvo_tests", false},
        {"nurvo-dev", false},       {"nurvo.exe.bak", false},
        {"/usr/bin/bench", false},  {"/opt/nurvo/nurvo-recorder", true},
        {"nurvo-export", false},    {"nurvo-reencode", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(is_worker_program(row.path), row.worker) << row.path;
    }
}

TEST(ExportWorkerProgram, TheWorkerBesideTheRecorderWhenItIsAFile) {
    const nurvo::testing::TempDir dir;
    const std::filesystem::path recorder = dir.path() / "nurvo";
    nurvo::testing::write_file(recorder, "");
    // With no nurvo-export beside it, the recorder itself is the worker.
    EXPECT_EQ(worker_beside(recorder), recorder);
    std::filesystem::create_directory(dir.path() / "nurvo-export");
    EXPECT_EQ(worker_beside(recorder), recorder) << "a folder of that name is not the worker";
    std::filesystem::remove(dir.path() / "nurvo-export");
    nurvo::testing::write_file(dir.path() / "nurvo-export", "");
    // Once nurvo-export is a regular file it is chosen; the recorder has no extension here, so
    // neither does the worker.
    EXPECT_EQ(worker_beside(recorder), dir.path() / "nurvo-export");
    // For Nurvo.exe the worker would be nurvo-export.exe, which is not in the folder, so the
    // program itself comes back.
    EXPECT_EQ(worker_beside(dir.path() / "Nurvo.exe"), dir.path() / "Nurvo.exe")
        << "the worker's name takes the recorder's extension";
}

}  // namespace
}  // namespace nurvo::service::exporter
