// A song packed into a page's song element, as base64: read back bit for bit,
// packed again in place, and every kind of damage refused with its reason.

#include "song/page_song.h"
#include "song/song_pack.h"
#include "song/song_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A page template around its song element, and that page with a song packed
// into it.
const std::string PageHead = "<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n";
// The tail opens with the closing tag and then holds a second script element, so the checks on a
// packed page's tail show that packing leaves everything after the song element untouched.
const std::string PageTail = "</script>\n<script>const song = 1;</script>\n</body></html>\n";

// The page as bytes, the form that FindPageSongElement, LooksLikePage and BuildPage take.
Bytes PageOf(const std::string& content)
{
    const std::string page = PageHead + PageSongOpen + content + PageTail;
    return Bytes(page.begin(), page.end());
}

// Finds the element and decodes only the text between its content start and end. A page whose
// element is not found fails the test, with the finder's problem as the message.
CarriedSong ReadPage(const Bytes& page)
{
    PageSongElement element;
    const char* problem = "";
    EXPECT_TRUE(FindPageSongElement(page.data(), page.size(), element, problem)) << problem;
    return ReadPageSong(reinterpret_cast<const char*>(page.data()) + element.contentStart,
                        element.contentEnd - element.contentStart);
}

// BuildPage takes the page as it stands and the element found in it, so the result is that page
// with the element's content replaced by the base64 of the new pack.
Bytes PackedPage(const Bytes& page, const std::vector<float>& song, const std::string& title)
{
    PageSongElement element;
    const char* problem = "";
    EXPECT_TRUE(FindPageSongElement(page.data(), page.size(), element, problem)) << problem;
    return BuildPage(page.data(), page.size(), element,
                     BuildPack(song.data(), static_cast<uint32_t>(song.size()), title));
}

TEST(SongPage, CarriesTheSongAndItsTitleBitForBitAndPackingAgainReplacesIt)
{
    // The built-in song as floats, taken from SongStream's pointer and SongStreamFloats' count.
    const std::vector<float> embedded(SongStream(), SongStream() + SongStreamFloats());
    const Bytes empty = PageOf("");
    EXPECT_TRUE(LooksLikePage(empty.data(), empty.size()));
    // An empty element is a page carrying nothing: state None, not Damaged.
    EXPECT_EQ(ReadPage(empty).state, PackState::None);
    // Every length of the pack modulo 3 (a title of 0, 1 and 2 bytes), so
    // every padding of the base64 is met.
    for (const std::string& title : {std::string(), std::string("A"), std::string("Ab")}) {
        // Tags each failure with the title's length, 0, 1 or 2.
        SCOPED_TRACE(title.size());
        const Bytes page = PackedPage(empty, embedded, title);
        const std::string text(page.begin(), page.end());
        // rfind with position 0 matches only at the very start, so this checks that the packed
        // page still begins with the head and the opening tag.
        EXPECT_EQ(text.rfind(PageHead + PageSongOpen, 0), 0u);
        EXPECT_EQ(text.substr(text.size() - PageTail.size()), PageTail);
        const CarriedSong carried = ReadPage(page);
        ASSERT_EQ(carried.state, PackState::Carried) << carried.reason;
        // Compared as bytes, so the floats must match bit for bit, where comparing them with ==
        // would not require it.
        EXPECT_EQ(StreamBytes(carried.stream.data(), carried.stream.size()), StreamBytes(SongStream(), SongStreamFloats()));
        EXPECT_EQ(std::string(carried.title), title);

        const std::vector<float> other = {120.0f, 4.0f, 0.0f, 0.0f};
        // Packing into a page that already carries a song must give the same bytes as packing into
        // the empty template, so the old content is replaced whole, not kept beside the new.
        const Bytes again = PackedPage(page, other, "");
        EXPECT_EQ(again, PackedPage(empty, other, ""));
    }
}

TEST(SongPage, EveryDamagedPageIsRefusedWithItsReason)
{
    // A page carrying the built-in song under a seven-byte title. Its element's content, cut out
    // below, is the base64 that every damage case starts from.
    const Bytes whole = PackedPage(PageOf(""), {SongStream(), SongStream() + SongStreamFloats()}, "A title");
    const std::string text(whole.begin(), whole.end());
    // start lies just past the opening tag, and content runs to the first closing tag after it.
    const size_t start = text.find(PageSongOpen) + std::strlen(PageSongOpen);
    const std::string content = text.substr(start, text.find(PageSongClose, start) - start);

    // The element's content damaged, read as a page carrying it would be.
    struct ContentCase {
        const char* name;
        std::string content;
        const char* reason;
    };
    std::string flipped = content;
    // The middle character swaps between 'A' and 'B', so it stays a base64 character and only the
    // checksum can catch the change.
    flipped[content.size() / 2] = flipped[content.size() / 2] == 'A' ? 'B' : 'A';
    std::string wrapped;
    // Breaks content into 76-character lines, each followed by CR, LF and two spaces.
    for (size_t i = 0; i < content.size(); i += 76)
        wrapped += content.substr(i, 76) + "\r\n  ";
    // Reasons are matched as substrings. A whole group cut away, or a valid base64 of something
    // that is no pack, still decodes cleanly, so the pack reader is what refuses it for its
    // footer.
    const ContentCase contents[] = {
        {"a character that is no base64", content.substr(0, 8) + "*" + content.substr(9), "not one (0x2a at byte 8"},
        {"a character after the padding", content + "A===", "not one (0x41"},
        {"cut by one character", content.substr(0, content.size() - 1), "cut short"},
        {"three padding characters", content.substr(0, content.size() - 4) + "A===", "cut short"},
        {"a character changed", flipped, "checksum"},
        {"cut by a whole group", content.substr(0, content.size() - 4), "not a song's footer"},
        {"the base64 of a stream, not of a pack", "AADwQgAAgEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
         "not a song's footer"},
    };
    for (const ContentCase& c : contents) {
        SCOPED_TRACE(c.name);
        // Reads the content alone, with no page around it.
        const CarriedSong carried = ReadPageSong(c.content.data(), c.content.size());
        EXPECT_EQ(carried.state, PackState::Damaged);
        EXPECT_NE(std::string(carried.reason).find(c.reason), std::string::npos) << carried.reason;
        // Every reason fits on one line, and no damaged read hands back a stream.
        EXPECT_EQ(std::string(carried.reason).find('\n'), std::string::npos);
        EXPECT_TRUE(carried.stream.empty());
    }
    // Whitespace between the characters is no damage.
    EXPECT_EQ(ReadPageSong(wrapped.data(), wrapped.size()).state, PackState::Carried);
    // Content that is whitespace alone is no song at all, not damage.
    EXPECT_EQ(ReadPageSong(" \n\t", 3).state, PackState::None);

    // Pages whose song element cannot be found.
    const std::string open = PageSongOpen;
    // Each row holds a page and a part of the problem the finder must give: a script tag not
    // written as PageSongOpen, an opening tag never closed, and two opening tags.
    const std::string pages[][2] = {
        {PageHead + "<script id=\"tarvelune-song\"></script>" + PageTail, "no song element"},
        {PageHead + open + content, "not closed"},
        {PageHead + open + "</script>" + open + PageTail, "more than one song element"},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page[1]);
        PageSongElement element;
        const char* problem = "";
        // The page's characters are passed as unsigned bytes, as a file's would be.
        EXPECT_FALSE(FindPageSongElement(reinterpret_cast<const unsigned char*>(page[0].data()), page[0].size(),
                                         element, problem));
        EXPECT_NE(std::string(problem).find(page[1]), std::string::npos) << problem;
    }
    // Only text whose first mark is '<' is read as a page.
    for (const std::string& bytes : {std::string("\xEF\xBB\xBF \n<html>"), std::string("\t<!DOCTYPE html>")})
        EXPECT_TRUE(LooksLikePage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) << bytes;
    // Empty input, whitespace alone, and bytes whose first mark is not '<' are refused. The length
    // 5 is given so the string keeps its leading zero bytes.
    for (const std::string& bytes : {std::string(""), std::string("  "), std::string("\0\0\xf0\x42<", 5)})
        EXPECT_FALSE(LooksLikePage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) << bytes;
}

} // namespace
