/*
 * Formats song-file faults and puts a song pack into a copy of a player. PackIntoPlayer reads the
 * player as a page for web and as a program otherwise, checks that it suits the platform, then
 * either rebuilds the page around the pack or appends the pack to the program image.
 */
#include "compose/song_files.h"

namespace {

// Whether the image is a player for the platform: the executable format and
// processor its builds have.
bool Fits(const ProgramImage& image, const std::string& platform)
{
    if (platform == "windows32")
        return image.format == ProgramFormat::Pe32 && image.machine == 0x14c;
    if (platform == "windows64")
        return image.format == ProgramFormat::Pe64 && image.machine == 0x8664;
    // Any other platform name accepts an ELF image of either width.
    return image.format == ProgramFormat::Elf32 || image.format == ProgramFormat::Elf64;
}

} // namespace

std::string FaultLine(const std::string& name, const SongFile& file)
{
    if (file.fault == SongFileFault::None)
        return "";
    char line[400];
    file.describe(line, sizeof line);
    return Named(name, line);
}

MadeFile PackIntoPlayer(const std::string& platform, const std::string& playerName, const unsigned char* player,
                        size_t size, const std::vector<unsigned char>& pack)
{
    MadeFile made;
    if (pack.empty())
        return Failed("there is no memory to encode the song");
    if (platform == "web") {
        const SongFile page = ReadPageFile(player, size);
        // Only a file that is no page is refused; a page with another fault still gets its song
        // element rebuilt, replacing a damaged song.
        if (page.fault == SongFileFault::NotAPage)
            return Failed(FaultLine(playerName, page));
        made.bytes = BuildPage(player, size, page.element, pack);
        return made;
    }
    const SongFile program = ReadProgramFile(player, size);
    if (program.fault == SongFileFault::NotAProgram)
        return Failed(FaultLine(playerName, program));
    if (!Fits(program.image, platform))
        return Failed(Named(playerName, "not a " + platform + " program"));
    // Bytes past image.end, such as a pack added earlier, are dropped, so packing again replaces
    // the old song instead of stacking a second one.
    made.bytes.reserve(static_cast<size_t>(program.image.end) + pack.size());
    made.bytes.assign(player, player + program.image.end);
    made.bytes.insert(made.bytes.end(), pack.begin(), pack.end());
    return made;
}
