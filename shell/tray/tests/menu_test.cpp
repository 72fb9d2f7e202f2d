// The tray menu's ten entries.
#include <gtest/gtest.h>

#include "shell/tray/menu.h"

namespace nurvo::tray {
namespace {

// The expected list compares whole entries, so the id, label, enabled flag and separator flag must
// all match for each of the ten positions.
TEST(TrayMenu, TenEntriesWithTheStatusLabelsAndTheProductName) {
    const TrayStatus status{"Recording full session 1:00", stop_recording_label, pause_label};
    // A separator is the entry whose first field is true, with empty id and label and the last
    // field false, so it can be neither chosen nor shown as text.
    const MenuEntry separator{true, "", "", false};
    const std::vector<MenuEntry> expected{
        {false, "state", "Recording full session 1:00", false},
        separator,
        {false, "open", "Open Nurvo Dev", true},
        separator,
        {false, "save", "Save clip", true},
        {false, "record", "Stop recording", true},
        {false, "pause", "Pause replay buffer", true},
        {false, "folder", "Open clips folder", true},
        separator,
        {false, "quit", "Quit Nurvo Dev", true},
    };
    // The status text goes first and is disabled, the product name is joined into the open and
    // quit labels, and the status's two labels fill positions 5 and 6.
    EXPECT_EQ(menu_entries(status, "Nurvo Dev"), expected);

    // A second status and product name show that positions 2, 5, 6 and 9 follow their inputs
    // rather than fixed text.
    const auto production = menu_entries(TrayStatus{"Paused", record_label, resume_label}, "Nurvo");
    EXPECT_EQ(production[2].label, "Open Nurvo");
    EXPECT_EQ(production[5].label, "Record full session");
    EXPECT_EQ(production[6].label, "Resume replay buffer");
    EXPECT_EQ(production[9].label, "Quit Nurvo");
}

}  // namespace
}  // namespace nurvo::tray
