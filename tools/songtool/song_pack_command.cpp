/*
 * Packs a song into a copy of a prebuilt player program or page and writes the result as the
 * output file. RunPack first checks the title. It then resolves the platform from --platform or
 * the output's extension, opens the song and finds the player, either the one given or one looked
 * up beside songtool or in the build tree. It builds the pack, reads the player up to a size cap
 * and passes both to PackIntoPlayer, then writes the result through OutputFile. Each failure
 * throws ToolError with a usage or bad-data exit code.
 */
#include "tools/songtool/song_pack_command.h"

#include "compose/song_files.h"
#include "song/song_pack.h"
#include "tools/songtool/output_file.h"
#include "tools/songtool/song_source.h"
#include "tools/songtool/tool_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <vector>

namespace {

// The largest player read: far above any build of it.
constexpr uint64_t MaxPlayerBytes = uint64_t{256} << 20;

// One target a pack can be made for. name is both the --platform value and what PackIntoPlayer
// receives, and builtBy ends the message shown when no player is found.
struct Platform {
    const char* name;
    const char* besideSongtool;   // the file name beside an installed songtool
    const char* inBuildTree;      // relative to songtool's folder in a build tree
    const char* builtBy;
};

// A program is packed from the player built without a song of its own, so
// that it carries only the song packed into it.
const Platform Platforms[] = {
    {"linux", "tarvelune-nosong", "../host/tarvelune-nosong",
     "the release build makes it (cmake --build build/release --target tarvelune-nosong)"},
    {"windows32", "tarvelune-nosong-win32.exe", "../../win32/tarvelune-nosong.exe", "scripts/build-windows 32 makes it"},
    {"windows64", "tarvelune-nosong-win64.exe", "../../win64/tarvelune-nosong.exe", "scripts/build-windows 64 makes it"},
    // The page: the engine in WebAssembly with the song read from the page.
    {"web", "tarvelune.html", "../../web/tarvelune.html", "scripts/build-web makes it"},
};

const Platform& PlatformNamed(const std::string& name)
{
    // The search is exact and case-sensitive over the four entries, so "Linux" is refused with
    // ExitUsage.
    for (const Platform& platform : Platforms)
        if (name == platform.name)
            return platform;
    throw ToolError(ExitUsage, "--platform: " + name + " is not windows32, windows64, linux or web");
}

std::string SongtoolFolder()
{
    std::vector<char> path(4096);
    // readlink does not add a terminating null, so the returned length bounds the string. One byte
    // is kept back from the buffer. On failure the current folder stands in.
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return ".";
    const std::string self(path.data(), static_cast<size_t>(length));
    const size_t slash = self.rfind('/');
    // For a binary at the root, such as /songtool, the slash is at 0, so the folder is "/" rather
    // than empty; /usr/bin/songtool gives /usr/bin.
    return slash == std::string::npos ? "." : self.substr(0, slash == 0 ? 1 : slash);
}

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string FindPlayer(const Platform& platform)
{
    const std::string folder = SongtoolFolder();
    // The installed name is tried first, so it wins when both exist. stat follows symbolic links,
    // so a link to a regular file counts.
    for (const char* candidate : {platform.besideSongtool, platform.inBuildTree}) {
        const std::string path = folder + "/" + candidate;
        if (IsRegularFile(path))
            return path;
    }
    throw ToolError(ExitBadData, std::string("no ") + platform.name + " player beside songtool (" + folder + "/" +
                                     platform.besideSongtool + "): " + platform.builtBy +
                                     ", or name one with --player PATH");
}

} // namespace

std::string ResolvePlatform(const std::string& output, const std::string& platform)
{
    // A named platform wins over the extension, and an unknown name throws here even if the
    // output's extension would have decided.
    if (!platform.empty())
        return PlatformNamed(platform).name;
    // Only the last five characters are lowered, which is enough for ".html". "song.HTML" gives
    // web and "x.EXE" gives windows32, never windows64. A name shorter than five characters, such
    // as "ab", is checked whole and gives linux.
    std::string tail = output.size() >= 5 ? output.substr(output.size() - 5) : output;
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == ".html")
        return "web";
    return tail.size() >= 4 && tail.compare(tail.size() - 4, 4, ".exe") == 0 ? "windows32" : "linux";
}

int RunPack(const PackOptions& options)
{
    if (options.titleGiven) {
        if (const char* problem = TitleProblem(options.title))
            throw ToolError(ExitUsage, std::string("--title: ") + problem);
    }
    // The title and the platform are checked before any file is read, so usage errors come first.
    const Platform& platform = PlatformNamed(ResolvePlatform(options.output, options.platform));
    const SongSource source = OpenSong(options.stream);
    // An explicit --player skips the search. ReadFileBytes with RegularOnly then refuses it if it
    // is not a regular file.
    const std::string playerPath = options.player.empty() ? FindPlayer(platform) : options.player;
    const std::vector<unsigned char> pack = BuildPack(source.data, source.count, options.titleGiven ? options.title : "");
    const std::vector<unsigned char> player = ReadFileBytes(playerPath, StreamFiles::RegularOnly, MaxPlayerBytes);
    const MadeFile packed = PackIntoPlayer(platform.name, playerPath, player.data(), player.size(), pack);
    if (!packed.ok())
        throw ToolError(ExitBadData, packed.error);
    // A program is written to be run; the page as any other file.
    OutputFile out(options.output, false, std::string(platform.name) == "web" ? 0666 : 0777);
    out.write(packed.bytes.data(), packed.bytes.size());
    // Committing comes only after the whole write; a throw before this point leaves commit
    // uncalled.
    out.commit();
    return ExitOk;
}
