// Where a program's image ends, read from its own headers, for every format
// the players come in, and what is refused as no program.

#include "song/program_image.h"
#include "song/song_pack.h"
#include "tests/song/program_images.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

TEST(ProgramImage, EndsWhereItsHeadersSayForEveryFormat)
{
    struct Case {
        const char* name;
        TestImage image;
        ProgramFormat format;
        uint32_t machine;
    };
    // Each image is paired with the format and machine the reader must report. Its end is the
    // whole of its bytes as the builder made them.
    const Case cases[] = {
        {"ELF64", ElfImage(true, 62), ProgramFormat::Elf64, 62},
        {"ELF32", ElfImage(false, 3), ProgramFormat::Elf32, 3},
        {"PE32", PeImage(false, false, false), ProgramFormat::Pe32, 0x14c},
        {"PE32 with symbols", PeImage(false, true, false), ProgramFormat::Pe32, 0x14c},
        {"PE32+ signed, with symbols", PeImage(true, true, true), ProgramFormat::Pe64, 0x8664},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramImage image;
        const char* problem = "";
        Bytes file = c.image.bytes;
        ASSERT_TRUE(FindProgramImage(file.data(), file.size(), image, problem)) << problem;
        EXPECT_EQ(image.end, c.image.end);
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.machine, c.machine);
        // An image with nothing behind it carries no pack, so reading a pack from its end gives
        // None rather than Damaged.
        EXPECT_EQ(ReadCarriedSong(file.data(), file.size(), image.end).state, PackState::None);

        // Bytes past the image do not move its end.
        file.resize(file.size() + 40, 0xAB);
        // The same call on the grown file, to show that trailing bytes are neither counted into
        // the image nor refused.
        ASSERT_TRUE(FindProgramImage(file.data(), file.size(), image, problem));
        EXPECT_EQ(image.end, c.image.end);

        // An image cut short is no program, wherever it is cut.
        for (const uint64_t cut : {c.image.end - 1, c.image.end / 2, uint64_t{60}}) {
            // Reads the original bytes with a smaller size. The cuts fall one byte short of the
            // end, at half the image, and at 60 bytes, so headers are cut at several depths.
            EXPECT_FALSE(FindProgramImage(c.image.bytes.data(), cut, image, problem)) << cut;
            // Every refusal must leave a non-empty problem.
            EXPECT_NE(*problem, '\0');
        }
    }
}

TEST(ProgramImage, OneFormatsReaderFindsItsOwnAndRefusesTheOther)
{
    using Finder = bool (*)(const unsigned char*, uint64_t, ProgramImage&, const char*&);
    struct Case {
        const char* name;
        Finder find;
        TestImage own;
        TestImage other;
        const char* refusal;
    };
    // Each reader is given its own format and the other one. The refusal wording is compared
    // whole.
    const Case cases[] = {
        {"ELF", FindElfImage, ElfImage(false, 3), PeImage(false, false, false), "not an ELF program"},
        {"PE", FindPeImage, PeImage(true, true, true), ElfImage(true, 62), "not a PE program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramImage image;
        ProgramImage any;
        const char* problem = "";
        ASSERT_TRUE(c.find(c.own.bytes.data(), c.own.bytes.size(), image, problem)) << problem;
        // The format's own reader must agree with FindProgramImage on both the end and the format.
        ASSERT_TRUE(FindProgramImage(c.own.bytes.data(), c.own.bytes.size(), any, problem));
        EXPECT_EQ(image.end, any.end);
        EXPECT_EQ(image.format, any.format);
        EXPECT_FALSE(c.find(c.other.bytes.data(), c.other.bytes.size(), image, problem));
        EXPECT_STREQ(problem, c.refusal);
    }
}

TEST(ProgramImage, RefusesWhatIsNoProgram)
{
    Bytes bigEndian = ElfImage(true, 62).bytes;
    // Marks the ELF image big-endian in its identification bytes.
    bigEndian[5] = 2;
    Bytes noPe = PeImage(false, false, false).bytes;
    // Breaks the PE signature at 0x80, the offset that the DOS stub points to.
    noPe[0x80] = 'X';
    Bytes romImage = PeImage(false, false, false).bytes;
    // Overwrites the optional header's magic, which the builder wrote at this offset, with 0x107.
    Poke(romImage, 0x80 + 24, 0x107, 2);
    Bytes farSection = ElfImage(true, 62).bytes;
    // 64 + 56 + 16 + 64 + 24 skips the header, the one program header, the 16 code bytes and the
    // null section, and lands on the code section's file offset, which becomes 2^40, far past the
    // file.
    Poke(farSection, 64 + 56 + 16 + 64 + 24, uint64_t{1} << 40, 8);
    Bytes manySections = ElfImage(false, 3).bytes;
    // Offset 48 of an ELF32 header is where the builder wrote the section count of 3. At 0xFFFF
    // the section table would reach past the file.
    Poke(manySections, 48, 0xFFFF, 2);
    // Five bytes of text, with no header of any format.
    Bytes text = {'h', 'e', 'l', 'l', 'o'};
    for (Bytes* file : {&bigEndian, &noPe, &romImage, &farSection, &manySections, &text}) {
        ProgramImage image;
        const char* problem = "";
        EXPECT_FALSE(FindProgramImage(file->data(), file->size(), image, problem));
        EXPECT_NE(*problem, '\0');
    }
}

} // namespace
