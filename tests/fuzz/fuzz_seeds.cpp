// Writes the fuzzers' seed corpus into the directory given: the embedded song
// as songtool exports it, small streams that reach the optional records
// (curves, effects, dropped cells, unrouted tracks), and truncated copies;
// for the pack reader, the small song packed onto a small ELF image, onto
// a PE one and into a page's song element (pack_fuzz's first byte chooses
// which).

#include "song/page_song.h"
#include "song/compact_song.h"
#include "song/song_pack.h"
#include "song/song_stream.h"
#include "tests/song/program_images.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool Write(const std::string& path, const std::vector<float>& floats)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = true;
    for (float value : floats) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        const unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                        static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
        ok = ok && std::fwrite(bytes, 1, 4, file) == 4;
    }
    return std::fclose(file) == 0 && ok;
}

bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

std::vector<float> SmallSong()
{
    std::vector<float> s = {120, 4, 0, 2, 3, 0.1f, 0.2f, 0.3f, 36};
    for (int j = 0; j < 36; ++j)
        s.push_back(j == 16 ? 0.0f : j == 17 ? 1.0f : 0.5f);
    s.insert(s.end(), {3, 1, 0, 26, 27, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 1, 2, 26, 1, 2, 3, 4, 5, 6, 7, 8,
                       9, 10, 11, 12, 13});
    s.insert(s.end(), {2, 8,
                       // track 0: a linear and a step curve, an arpeggio, a release, a velocity change
                       1, 2, 0, 1, 8, 2, 0, 0.1f, 7, 0.9f, 1, 0, 8, 3, 0, 0.2f, 3, 0.5f, 6, 0.7f,
                       4, 0, 48, 0, 64, 0, 0x37, 2, -1, -1, 32, -1, 4, -2, -1, -1, -1, 9, 50, 1, -1, -1,
                       // track 1: no curves, a note with an effect parameter but another effect
                       0, 2, 0, 60, 1, 100, 3, 5, 6, -1, -1, -1, 0, 0x12,
                       // track 2: routed, but no instrument 2, so no curves; -0.0 flag
                       -0.0f, 1, 1, 55, 0, -1, -1,
                       // pattern 1: a present curve flag with no curves
                       4, 0, 0, 1, 0, 1, 1, 62, 1, -1, -1, 0, 0});
    s.insert(s.end(), {4, 0, 1, 1, 0});
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<float> embedded(SongStream(), SongStream() + SongStreamFloats());
    const std::vector<float> small = SmallSong();
    bool ok = Write(dir + "/embedded.f32", embedded) && Write(dir + "/small.f32", small);
    // Cuts through the header, the instruments, the patterns and the order list.
    const size_t cuts[] = {2, 5, small.size() / 2, small.size() - 1};
    for (size_t cut : cuts)
        ok = ok && Write(dir + "/small-" + std::to_string(cut) + ".f32", std::vector<float>(small.begin(), small.begin() + cut));
    ok = ok && Write(dir + "/embedded-half.f32", std::vector<float>(embedded.begin(), embedded.begin() + embedded.size() / 2));
    const std::vector<unsigned char> pack = BuildPack(small.data(), static_cast<uint32_t>(small.size()), "Seed");
    std::vector<unsigned char> onElf = {1};
    onElf.insert(onElf.end(), pack.begin(), pack.end());
    std::vector<unsigned char> onPe = {0};
    const std::vector<unsigned char> pe = PeImage(false, true, false).bytes;
    onPe.insert(onPe.end(), pe.begin(), pe.end());
    onPe.insert(onPe.end(), pack.begin(), pack.end());
    // The song element's content alone: the page around it is the writer's.
    const std::string open = PageSongOpen;
    const std::vector<unsigned char> page(open.begin(), open.end());
    const std::vector<unsigned char> packedPage = BuildPage(page.data(), page.size(), {page.size(), page.size()}, pack);
    std::vector<unsigned char> inPage = {2};
    inPage.insert(inPage.end(), packedPage.begin() + static_cast<std::ptrdiff_t>(open.size()), packedPage.end());
    // Whole files read as any song file: a pack alone, and a page around its song.
    std::vector<unsigned char> alone = {0};
    alone.insert(alone.end(), pack.begin(), pack.end());
    std::vector<unsigned char> wholePage = {0};
    wholePage.insert(wholePage.end(), packedPage.begin(), packedPage.end());
    // The compact songs a version-2 pack carries (compact_song_fuzz reads
    // the whole input as one).
    const std::vector<unsigned char> compactSmall = EncodeCompactSong(small.data(), static_cast<uint32_t>(small.size()));
    const std::vector<unsigned char> compactEmbedded(EmbeddedSong, EmbeddedSong + EmbeddedSongBytes);
    ok = ok && WriteBytes(dir + "/compact-small.bin", compactSmall) &&
         WriteBytes(dir + "/compact-embedded.bin", compactEmbedded) &&
         WriteBytes(dir + "/compact-small-cut.bin",
                    std::vector<unsigned char>(compactSmall.begin(), compactSmall.begin() + compactSmall.size() / 2));
    ok = ok && WriteBytes(dir + "/pack-elf.bin", onElf) && WriteBytes(dir + "/pack-pe.bin", onPe) &&
         WriteBytes(dir + "/pack-page.bin", inPage) && WriteBytes(dir + "/pack-alone.bin", alone) &&
         WriteBytes(dir + "/pack-page-whole.bin", wholePage);
    if (!ok) {
        std::perror(dir.c_str());
        return 1;
    }
    return 0;
}
