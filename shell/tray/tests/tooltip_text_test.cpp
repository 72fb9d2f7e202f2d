// Notification-area tooltips: at most 127 UTF-16 units, never half a character.
#include <gtest/gtest.h>

#include <string>

#include "shell/tray/tooltip_text.h"

namespace nurvo::tray {
namespace {

TEST(TooltipText, CutTo127UnitsAtACharacterBoundary) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units
    EXPECT_EQ(tooltip_utf16(std::string(127, 'a')).size(), 127u);
    EXPECT_EQ(tooltip_utf16(std::string(200, 'a')), std::u16string(127, u'a'));
    // The pair would end at unit 128: it goes whole.
    EXPECT_EQ(tooltip_utf16(std::string(126, 'a') + emoji), std::u16string(126, u'a'));
    // The pair ends at unit 127: it stays whole.
    EXPECT_EQ(tooltip_utf16(std::string(125, 'a') + emoji + "b"),
              std::u16string(125, u'a') + u"\U0001F600");
    // The em dash of "Nurvo — …" is one unit.
    EXPECT_EQ(tooltip_utf16("Nurvo \u2014 Paused"), u"Nurvo \u2014 Paused");
}

}  // namespace
}  // namespace nurvo::tray
