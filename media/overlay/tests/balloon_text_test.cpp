/*
 * Checks the texts handed to the system notification. The tip is the product name, and the title
 * joins the product name and the notice title with " · ". Each field is cut in UTF-16 units
 * without splitting a surrogate pair.
 */
#include "media/overlay/balloon_text.h"

#include <gtest/gtest.h>

#include <string>

namespace nurvo::overlay {
namespace {

TEST(BalloonTexts, TitleCarriesTheProductName) {
    OverlayNotice notice;
    notice.title = "Clip saved";
    notice.detail = "Desktop · 1:00";
    const BalloonTexts texts = balloon_texts(notice, "Nurvo");
    EXPECT_EQ(texts.tip, u"Nurvo");
    EXPECT_EQ(texts.title, u"Nurvo · Clip saved");
    EXPECT_EQ(texts.body, u"Desktop · 1:00");
    EXPECT_EQ(balloon_texts(notice, "Nurvo Dev").title, u"Nurvo Dev · Clip saved");
}

TEST(BalloonTexts, CutsToTheFieldsOfTheSystemNotification) {
    OverlayNotice notice;
    notice.title = std::string(100, 't');
    notice.detail = std::string(300, 'd');
    const BalloonTexts texts = balloon_texts(notice, std::string(200, 'p'));
    // The limits are in UTF-16 units: 127 for the tip, 63 for the title and 255 for the body. The
    // 200-unit product name alone overflows the title.
    EXPECT_EQ(texts.tip.size(), 127u);
    EXPECT_EQ(texts.title.size(), 63u);
    EXPECT_EQ(texts.body, std::u16string(255, u'd'));
}

TEST(BalloonTexts, ACutNeverSplitsASurrogatePair) {
    // 62 units, then a character outside the BMP that would end at unit 64.
    const std::string text = std::string(62, 'a') + "\xF0\x9F\x8E\xAE" + "b";
    // A limit of 63 drops the whole pair rather than keep half of it, so only the 62 ASCII units
    // remain.
    EXPECT_EQ(cut_utf16(text, 63), std::u16string(62, u'a'));
    EXPECT_EQ(cut_utf16(text, 64).size(), 64u);
    EXPECT_EQ(cut_utf16("é", 0), u"");
}

}  // namespace
}  // namespace nurvo::overlay
