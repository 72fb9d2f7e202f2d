// The variant planner with every example of the hotkey rules.
#include "media/hotkeys/variant_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nurvo::hotkeys {
namespace {

using Action = HotkeyAction;

// Parses one case text. A text that fails to parse fails the current test with the text named, and
// F1 with no modifiers is returned so the rest of the plan can still be compared.
config::Shortcut shortcut(std::string_view text) {
    auto parsed = config::parse_shortcut(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : config::Shortcut{config::ShortcutKey::f(1), {}};
}

// One planned variant in comparable form: its id, the index of its request and the display text of
// its shortcut, so expectations read as plain strings.
struct Expected {
    int id;
    std::size_t request;
    std::string shortcut;

    bool operator==(const Expected&) const = default;
};

// gtest finds this by argument-dependent lookup and uses it in failure messages, for example "256
// 0 Ctrl+Alt+F10".
void PrintTo(const Expected& expected, std::ostream* out) {
    *out << expected.id << " " << expected.request << " " << expected.shortcut;
}

// The name becomes the test suffix. requests pairs each action with shortcut text, and variants is
// the full plan expected, in order.
struct Case {
    std::string name;
    std::vector<std::pair<Action, std::string>> requests;
    std::vector<Expected> variants;
};

class VariantPlan : public ::testing::TestWithParam<Case> {};

// The whole plan is compared, so ids, request indices and order must all match. In "Defaults",
// Alt+F10 takes 256 to 258 and Alt+F9 continues at 259, because ids count accepted variants across
// all requests.
TEST_P(VariantPlan, AddsCtrlShiftAndBothWhereTheRulesAllow) {
    std::vector<HotkeyRequest> requests;
    for (const auto& [action, text] : GetParam().requests) {
        requests.push_back(HotkeyRequest{action, shortcut(text)});
    }
    std::vector<Expected> planned;
    for (const PlannedVariant& variant : plan_variants(requests)) {
        planned.push_back(Expected{variant.id, variant.request, variant.shortcut.display()});
    }
    EXPECT_EQ(planned, GetParam().variants);
}

// The lambda names each instance after Case::name, so a failure shows, for example,
// Examples/VariantPlan.AddsCtrlShiftAndBothWhereTheRulesAllow/AltDelete.
INSTANTIATE_TEST_SUITE_P(
    Examples, VariantPlan,
    ::testing::Values(
        Case{"Defaults",
             {{Action::save_clip, "Alt+F10"},
              {Action::toggle_recording, "Alt+F9"},
              {Action::mark_moment, "Alt+M"}},
             {{256, 0, "Ctrl+Alt+F10"},
              {257, 0, "Alt+Shift+F10"},
              {258, 0, "Ctrl+Alt+Shift+F10"},
              {259, 1, "Ctrl+Alt+F9"},
              {260, 1, "Alt+Shift+F9"},
              {261, 1, "Ctrl+Alt+Shift+F9"},
              {262, 2, "Ctrl+Alt+M"},
              {263, 2, "Alt+Shift+M"},
              {264, 2, "Ctrl+Alt+Shift+M"}}},
        // Ctrl+Alt+Delete is reserved.
        Case{"AltDelete",
             {{Action::save_clip, "Alt+Delete"}},
             {{256, 0, "Alt+Shift+Delete"}, {257, 0, "Ctrl+Alt+Shift+Delete"}}},
        // Shift alone counts only with an F-key.
        Case{"Pause",
             {{Action::save_clip, "Pause"}},
             {{256, 0, "Ctrl+Pause"}, {257, 0, "Ctrl+Shift+Pause"}}},
        Case{"F13",
             {{Action::save_clip, "F13"}},
             {{256, 0, "Ctrl+F13"}, {257, 0, "Shift+F13"}, {258, 0, "Ctrl+Shift+F13"}}},
        Case{"CtrlShiftK", {{Action::save_clip, "Ctrl+Shift+K"}}, {}},
        Case{"CtrlK", {{Action::save_clip, "Ctrl+K"}}, {{256, 0, "Ctrl+Shift+K"}}},
        // Ctrl+Alt+F10 stays the recording's: the save's Ctrl variant would equal it, and the
        // recording's Shift variant equals the save's Ctrl+Shift one.
        Case{"AltF10BesideCtrlAltF10",
             {{Action::save_clip, "Alt+F10"}, {Action::toggle_recording, "Ctrl+Alt+F10"}},
             {{256, 0, "Alt+Shift+F10"}, {257, 0, "Ctrl+Alt+Shift+F10"}}},
        // Ctrl+Esc and Ctrl+Shift+Esc are reserved, Shift+Esc needs another modifier.
        Case{"Esc", {{Action::save_clip, "Esc"}}, {}},
        Case{"WinEsc",
             {{Action::save_clip, "Win+Esc"}},
             {{256, 0, "Ctrl+Win+Esc"}, {257, 0, "Shift+Win+Esc"}, {258, 0, "Ctrl+Shift+Win+Esc"}}},
        Case{"None", {}, {}}),
    [](const auto& param_info) { return param_info.param.name; });

// Ctrl+K gains only Ctrl+Shift+K as 256. F14 then gets Ctrl, Shift and Ctrl+Shift as 257 to 259,
// making four in all. Primary ids are the request index plus one, so index 2 gives 3.
TEST(VariantPlan, VariantIdsFollowAcceptanceOrderAcrossRequests) {
    const std::vector<HotkeyRequest> requests = {{Action::save_clip, shortcut("Ctrl+K")},
                                                 {Action::mark_moment, shortcut("F14")}};
    const auto plan = plan_variants(requests);
    ASSERT_EQ(plan.size(), 4U);
    EXPECT_EQ(plan[1], (PlannedVariant{257, 1, shortcut("Ctrl+F14")}));
    EXPECT_EQ(primary_id(0), 1);
    EXPECT_EQ(primary_id(2), 3);
}

// The input is lower case, yet the message uses the shortcut's display form, and the reason
// appears unchanged in the parentheses.
TEST(AlreadyUsedText, NamesTheShortcutAndTheReason) {
    EXPECT_EQ(already_used_text(shortcut("alt+f10"), "X error BadAccess"),
              "Alt+F10 is already used by another app (X error BadAccess)");
}

}  // namespace
}  // namespace nurvo::hotkeys
