// UTF-16 file names to UTF-8, UTF-8 encoder names and typed names to UTF-16.
#include <gtest/gtest.h>

#include "text.h"

using namespace tormel;

TEST(Utf16ToUtf8, ValidText) {
    struct Row {
        std::u16string in;
        std::string out;
    } rows[] = {
        {u"", ""},
        {u"video.mp4", "video.mp4"},
        {u"caf\u00e9/\u20ac.avi", "caf\xc3\xa9/\xe2\x82\xac.avi"},
        {u"\U0001F600.mkv", "\xf0\x9f\x98\x80.mkv"},  // a surrogate pair
        {u"\uffff\u0080", "\xef\xbf\xbf\xc2\x80"},
    };
    for (const Row &r : rows) {
        std::string out = "stale";
        EXPECT_TRUE(Utf16ToUtf8(r.in.c_str(), out));
        EXPECT_EQ(out, r.out);
    }
}

TEST(Utf16ToUtf8, RefusesWhatCannotNameAFile) {
    std::string out;
    EXPECT_FALSE(Utf16ToUtf8(nullptr, out));
    const char16_t highAtEnd[] = {u'a', 0xD83D, 0};
    const char16_t highThenLetter[] = {0xD83D, u'a', 0};
    const char16_t highThenHigh[] = {0xD83D, 0xD83D, 0xDE00, 0};
    const char16_t loneLow[] = {u'a', 0xDE00, u'b', 0};
    for (const char16_t *in : {highAtEnd, highThenLetter, highThenHigh, loneLow}) EXPECT_FALSE(Utf16ToUtf8(in, out));
}

TEST(Utf8ToUtf16, InvalidBytesBecomeReplacementCharacters) {
    struct Row {
        const char *in;
        std::u16string out;
    } rows[] = {
        {"libx264 H.264 / AVC", u"libx264 H.264 / AVC"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", u"\u00e9\u20ac\U0001F600"},
        {"a\xffz", u"a\ufffdz"},
        {"\xc0\xaf", u"\ufffd\ufffd"},               // overlong "/"
        {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},     // an encoded surrogate
        {"\xe2\x82", u"\ufffd\ufffd"},               // cut short by the terminator
        {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // beyond U+10FFFF
        {"", u""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.in);
        std::u16string out = u"x";
        AppendUtf8AsUtf16(r.in, out);
        EXPECT_EQ(out, u"x" + r.out);
    }
}

// The strict form, for names typed at a shell: anything not valid is refused,
// never altered into another file's name.
TEST(Utf8ToUtf16, StrictFormRefusesInvalidText) {
    std::u16string out = u"stale";
    ASSERT_TRUE(Utf8ToUtf16("caf\xc3\xa9/\xf0\x9f\x98\x80.mkv", out));
    EXPECT_EQ(out, u"caf\u00e9/\U0001F600.mkv");
    ASSERT_TRUE(Utf8ToUtf16("", out));
    EXPECT_EQ(out, u"");
    EXPECT_FALSE(Utf8ToUtf16(nullptr, out));
    for (const char *in : {"a\xffz.mp4", "\xc0\xaf", "\xed\xa0\x80", "\xe2\x82", "\xf4\x90\x80\x80"}) {
        SCOPED_TRACE(in);
        EXPECT_FALSE(Utf8ToUtf16(in, out));
    }
}

// The place of the first byte that is not valid UTF-8, for the reason a tag
// is refused with.
TEST(InvalidUtf8At, FindsTheFirstBadByte) {
    const struct {
        std::string text;
        size_t at;  // std::string::npos: valid
    } cases[] = {
        {"", std::string::npos},
        {"plain", std::string::npos},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa5", std::string::npos},  // 2, 3 and 4 bytes
        {"caf\xe9", 3},                                                    // Latin-1
        {"a\xc0\xaf", 1},                                                  // overlong '/'
        {"ab\xed\xa0\x80", 2},                                             // a surrogate
        {"ok \xe2\x82", 3},                                                // cut short at the end
        {"\xe2\x82z", 0},                                                  // cut short before text
        {"\xf4\x90\x80\x80", 0},                                           // beyond U+10FFFF
        {"\x80", 0},                                                       // a lone continuation byte
        {std::string("a\0b", 3), 1},                                       // a NUL inside
        {"\xc3\xa9\xff", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(InvalidUtf8At(c.text), c.at);
    }
}
