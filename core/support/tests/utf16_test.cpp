#include "core/support/utf16.h"

#include <gtest/gtest.h>

namespace nurvo::utf16 {
namespace {

TEST(Utf16, RoundTripsEveryPlane) {
    const std::string text = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\xAE";  // a, é, 日, 🎮
    const std::u16string units = from_utf8(text);
    EXPECT_EQ(units, (std::u16string{u'a', u'\u00E9', u'\u65E5', 0xD83C, 0xDFAE}));
    EXPECT_EQ(to_utf8(units), text);
}

TEST(Utf16, ReplacesWhatCannotBeConverted) {
    EXPECT_EQ(from_utf8("a\xFF"), (std::u16string{u'a', 0xFFFD}));
    EXPECT_EQ(to_utf8(std::u16string{u'a', 0xD83C}), "a\xEF\xBF\xBD");  // lone high
    EXPECT_EQ(to_utf8(std::u16string{0xDFAE, u'b'}),
              "\xEF\xBF\xBD"
              "b");  // lone low
    EXPECT_EQ(to_utf8(std::u16string{0xD83C, 0xD83C, 0xDFAE}),
              "\xEF\xBF\xBD\xF0\x9F\x8E\xAE");  // a high surrogate followed by a pair
}

}  // namespace
}  // namespace nurvo::utf16
