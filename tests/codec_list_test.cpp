// The encoder list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codec_list_items.h"
#include "recording_helpers.h"
#include "utf16.h"
#include "temp_dir.h"

using namespace tormel_test;

namespace {

// A list without its closing ';' fails the calling test but does not stop it: the names completed
// so far are still returned and compared.
std::vector<std::u16string> Items(const char16_t *List) {
    std::vector<std::u16string> items;
    EXPECT_TRUE(tormel::CodecListItems(List, items)) << "the list ends with ';'";
    return items;
}

// The expected list, taken from libavcodec's own registry in the order it iterates. An encoder
// without a long name adds an empty string, so it still holds its place in the comparison.
std::vector<std::u16string> EncoderLongNames() {
    std::vector<std::u16string> names;
    void *cursor = nullptr;
    while (const AVCodec *c = av_codec_iterate(&cursor))
        if (av_codec_is_encoder(c)) names.push_back(U16(c->long_name ? c->long_name : ""));
    return names;
}

}  // namespace

// The splitting the command and these tests read the list with.
TEST(CodecListItems, SplitsAtEverySemicolon) {
    // `ended` is the expected return value: "a;b" gives {"a"} and false, the unfinished "b" being
    // dropped, while NULL and "" count as ended with no names.
    const struct Case {
        const char *name;
        const char16_t *list;
        std::vector<std::u16string> items;
        bool ended;
    } cases[] = {
        {"NULL", nullptr, {}, true},
        {"empty", u"", {}, true},
        {"one", u"a b;", {u"a b"}, true},
        {"in order", u"x;y;z;", {u"x", u"y", u"z"}, true},
        {"empty names kept", u";a;;", {u"", u"a", u""}, true},
        {"beyond ASCII", u"\u00e9t\u00e9;\U0001F600;", {u"\u00e9t\u00e9", u"\U0001F600"}, true},
        {"last name without its ;", u"a;b", {u"a"}, false},
        {"only a name without its ;", u"a", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand, so a call that appends, or leaves the vector alone for NULL, fails
        // the comparison.
        std::vector<std::u16string> items = {u"left over"};
        EXPECT_EQ(tormel::CodecListItems(c.list, items), c.ended);
        EXPECT_EQ(items, c.items);
    }
}

TEST(GetCodec, ListsEveryEncoderInOrder) {
    char16_t *list = nullptr;
    FFGetCodec(&list);
    ASSERT_NE(list, nullptr);
    const std::vector<std::u16string> items = Items(list);
    EXPECT_EQ(items, EncoderLongNames());
    // Both sides come from the same registry and would also agree on a nearly empty one, hence a
    // minimum.
    EXPECT_GT(items.size(), 50u);
    bool x264 = false;
    for (const std::u16string &i : items) x264 |= i == u"libx264 H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10";
    EXPECT_TRUE(x264);
    free(list);
}

TEST(GetCodec, ReplacesEarlierContentAndIgnoresTheRecording) {
    // Three letters and the terminator, from malloc because FFGetCodec releases the block.
    char16_t *list = static_cast<char16_t *>(malloc(4 * sizeof(char16_t)));
    std::char_traits<char16_t>::copy(list, u"old", 4);
    FFGetCodec(&list);  // releases "old" (a leak shows under the leak checker)
    ASSERT_NE(list, nullptr);
    // A copy, since the next FFGetCodec call replaces the buffer.
    const std::u16string idle = list;
    EXPECT_NE(idle, u"old");

    TempDir dir;
    ASSERT_TRUE(Open(dir.file("a.mp4"), 16, 16, 25, true));
    EXPECT_EQ(AddPictures(2, 16, 16), 2);
    FFGetCodec(&list);
    EXPECT_EQ(std::u16string(list), idle);
    // With the two pictures before the list call, this makes the four read back.
    EXPECT_EQ(AddPictures(2, 16, 16, 2), 2);
    FFWriteFile();
    EXPECT_EQ(ReadVideo(dir.file("a.mp4"), false).pictures.size(), 4u);
    free(list);

    FFGetCodec(nullptr);  // does nothing
}
