#include "export/run.h"

#include <gtest/gtest.h>

#include "core/testing/temp_dir.h"

namespace nurvo::exporter {
namespace {

TEST(Run, AnOutputThatIsTheInputIsRefusedAndLeftAlone) {
    nurvo::testing::TempDir folder;
    const std::filesystem::path clip = folder / "clip.mp4";
    const std::filesystem::path other_name = folder / "same.mp4";
    nurvo::testing::write_file(clip, "not really a clip");
    std::filesystem::create_hard_link(clip, other_name);
    PauseState pause;
    for (const std::string& output :
         {clip.string(), (folder.path() / "." / "clip.mp4").string(), other_name.string()}) {
        for (ExportMode mode : {ExportMode::full, ExportMode::compact}) {
            const Job job{clip.string(), output, 0, std::nullopt, mode, std::nullopt};
            Result<Outcome> outcome = run(
                job, [](float) {}, pause);
            ASSERT_FALSE(outcome) << output;
            EXPECT_EQ(outcome.error().message, "the output file is the input file");
            EXPECT_TRUE(refuses_same_file(outcome.error()));
        }
    }
    EXPECT_EQ(nurvo::testing::read_file(clip), "not really a clip");
}

}  // namespace
}  // namespace nurvo::exporter
