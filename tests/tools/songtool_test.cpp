// Runs the songtool binary the way a user does and compares what it writes
// with the player driven directly.

#include "compose/instrument_rows.h"
#include "compose/phrase.h"
#include "base/engine_constants.h"
#include "sequencer/song_player.h"
#include "song/song_stream.h"
#include "host/frame_conversion.h"
#include "instrument/instrument_parameters.h"
#include "preset/preset.h"
#include "tools/songtool/song_levels.h"
#include "tools/songtool/song_source.h"
#include "tools/songtool/tool_error.h"
#include "tests/scratch_test.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// BlockFrames as a signed 32-bit value, to match the render loop's counts and the modulo checks.
constexpr int32_t Block = BlockFrames;

// About a second and a half: two voices with noise (so the song's noise
// sequence matters), a curve on the cutoff, an arpeggio, a velocity change
// and a release.
const std::vector<float> ShortSong = {
    240, 4, 0,
    2,
    34, 0.6f, 0.4f, 1.0f, 0.5f, 0.4f, 0.3f, 0.8f, 0.5f, 0.0f, 0.1f, 0.0f,
        0.0f, 0.005f, 0.2f, 0.5f, 0.05f, 0.0f, 0.7f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.5f,
        0.5f, 0.05f, 0.3f, 0.0f, 0.0f, 0.5f, 0.2f, 0.1f, 0.1f,
    34, 0.5f, 0.5f, 0.5f, 0.5f, 0.3f, 0.6f, 0.0f, 0.5f, 0.0f, 0.05f, 0.0f,
        0.0f, 0.01f, 0.3f, 0.4f, 0.2f, 0.0f, 0.6f, 0.0f, 0.0f, 0.05f, 0.5f, 0.0f, 0.5f, 0.52f,
        0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.2f, 0.1f, 0.1f,
    2,
    1, 0, 26, 27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0,
    1,
    16,
    1, 1, 0, 1, 16, 2, 0, 0.02f, 15, 0.4f,
    4, 0, 33, 0, -1, -1, 4, 36, 0, 100, -1, 8, 31, 0, -1, -1, 12, -2, -1, -1, -1,
    0,
    4, 0, 57, 1, 100, 0, 0x37, 6, -1, -1, 48, -1, 8, 64, 1, -1, -1, 14, -2, -1, -1, -1,
    2, 0, 0,
};

// Writes each float's bits least significant byte first, so the file holds little-endian floats
// whatever the host's byte order.
void WriteFloats(const fs::path& path, const std::vector<float>& floats)
{
    std::ofstream out(path, std::ios::binary);
    for (float value : floats) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        const unsigned char bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                        static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
        out.write(reinterpret_cast<const char*>(bytes), 4);
    }
}

// Splits on newlines; a trailing newline adds no empty last line, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// What the player host hands to the output: blocks of 882 until render
// reports the end, as floats (left, right interleaved) straight from render.
std::vector<float> PlayerFloats(const std::vector<float>& stream)
{
    // A player at the engine's sample rate and mix size, loaded straight from the stream with no
    // tool in between.
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(stream.data());
    std::vector<float> out;
    // One block per channel, on the stack.
    float left[Block];
    float right[Block];
    // A block is appended only while render reports the song still going. The output is therefore
    // whole blocks, 2 × Block floats each, which the render tests check.
    while (player.render(left, right, Block)) {
        for (int32_t i = 0; i < Block; ++i) {
            out.push_back(left[i]);
            out.push_back(right[i]);
        }
    }
    return out;
}

// Converts each interleaved float to the 16-bit sample the output carries, keeping the left-right
// order.
std::vector<int16_t> Converted(const std::vector<float>& interleaved)
{
    std::vector<int16_t> out;
    for (float sample : interleaved)
        out.push_back(convertSample(sample));
    return out;
}

// Opens the file with libsndfile, which needs a zeroed SF_INFO for reading. It expects 44100 Hz
// stereo 16-bit PCM in the given container and returns the interleaved samples, or an empty vector
// when the file does not open.
std::vector<int16_t> ReadSoundFile(const fs::path& path, int expectedFormat)
{
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr)
        return {};
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, expectedFormat | SF_FORMAT_PCM_16);
    // Two shorts per frame, one for each channel.
    std::vector<int16_t> samples(static_cast<size_t>(info.frames) * 2);
    EXPECT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    return samples;
}

// Rebuilds values from little-endian bytes whatever the host's order. Trailing bytes that make up
// no whole value are dropped.
template <class T>
std::vector<T> Decode(const std::vector<unsigned char>& bytes)
{
    std::vector<T> out(bytes.size() / sizeof(T));
    for (size_t i = 0; i < out.size(); ++i) {
        uint32_t bits = 0;
        for (size_t k = 0; k < sizeof(T); ++k)
            bits |= static_cast<uint32_t>(bytes[i * sizeof(T) + k]) << (8 * k);
        // For 16-bit types only the low two bytes of the assembled word are copied, so the sign
        // comes from the file's top bit.
        if constexpr (sizeof(T) == 2) {
            const uint16_t low = static_cast<uint16_t>(bits);
            std::memcpy(&out[i], &low, 2);
        } else {
            std::memcpy(&out[i], &bits, 4);
        }
    }
    return out;
}

// Reads what songtool writes to a FIFO or to a listening socket, on a thread,
// until the writer closes it or limit bytes have come. Nothing here blocks
// for good: a songtool that never opens the output (or replaced it) ends the
// reading once finish() is called.
class PathReader {
public:
    // In socket mode it binds and listens on a Unix stream socket at path; otherwise it makes a
    // FIFO there and opens its read end. The path is cut to fit sun_path, and the memset leaves a
    // terminating zero.
    PathReader(const fs::path& path, bool socket, size_t limit = std::numeric_limits<size_t>::max())
        : isSocket(socket), most(limit)
    {
        if (isSocket) {
            listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address;
            std::memset(&address, 0, sizeof address);
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            EXPECT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            // A backlog of one, as songtool makes a single connection.
            EXPECT_EQ(::listen(listener, 1), 0);
        } else {
            EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
            // Open already: a writer that opens without waiting finds a
            // reader. Not inherited: songtool holding a read end would never
            // see the reader go.
            fifo = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            EXPECT_GE(fifo, 0);
        }
        // Started last, so the thread sees the listener or FIFO already open.
        reader = std::thread([this] { read(); });
    }
    // Joins the thread and closes the descriptors when a test's assertion leaves early, so no
    // thread outlives the test.
    ~PathReader()
    {
        if (reader.joinable())
            finish();
    }

    // What was read, once songtool has exited.
    std::vector<unsigned char> finish()
    {
        // stop ends the thread's waiting loops; join then waits for any read in progress to reach
        // EOF or the limit before the descriptors are closed.
        stop = true;
        reader.join();
        if (listener >= 0)
            ::close(listener);
        if (fifo >= 0)
            ::close(fifo);
        // Marks both descriptors as closed.
        listener = fifo = -1;
        return bytes;
    }

private:
    // Polls for up to 20 ms. A positive result means the descriptor has data, a pending
    // connection, end of file or an error, and the caller's loop retries until then.
    bool wait(int fd) const
    {
        pollfd ready = {fd, POLLIN, 0};
        return ::poll(&ready, 1, 20) > 0;
    }
    // Whatever comes up to EOF or the limit, blocking.
    void take(int fd)
    {
        // Clears O_NONBLOCK. Otherwise a pause in songtool's writing would make read fail with
        // EAGAIN, and the loop would stop early at that first gap.
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        unsigned char buffer[4096];
        // Never asks for more than the limit leaves, so with a limit of 1 exactly one byte is read
        // and then the reader goes.
        while (bytes.size() < most) {
            const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, most - bytes.size()));
            // 0 is end of file and a negative result an error; either ends the reading.
            if (got <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
    }
    // Runs on the reader thread: it waits for a connection or for a writer's data, then takes what
    // comes.
    void read()
    {
        if (isSocket) {
            // A connection that came before stop is taken.
            bool ready = false;
            // Spins in 20 ms polls until a connection is pending or finish has set stop.
            while (!(ready = wait(listener)) && !stop) {
            }
            // When stop ended the wait, one last poll still takes a connection that arrived at the
            // same moment; otherwise it returns without accepting.
            if (!ready && !wait(listener))
                return;
            // The connection is not inherited by songtool or any other child.
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                take(fd);
                ::close(fd);
            }
            return;
        }
        // Until a writer has come, the FIFO reads as empty, not at its end.
        while (!wait(fifo) && !stop) {
        }
        // Reached once a writer has written or has closed after writing, or on stop; take then
        // blocks until end of file or the limit.
        take(fifo);
        ::close(fifo);   // a writer still writing gets EPIPE
        // Marks the FIFO closed, so finish does not close the descriptor a second time.
        fifo = -1;
    }

    bool isSocket;
    // The byte limit; the largest size_t, the default, means read to the end.
    size_t most;
    int listener = -1;
    int fifo = -1;
    // Atomic because finish sets it on the test thread while the reader thread polls it.
    std::atomic<bool> stop{false};
    // Filled only by the reader thread and read by finish only after the join.
    std::vector<unsigned char> bytes;
    std::thread reader;
};

// A character device (major 1: /dev/null is 3, /dev/full 7) to write to. As
// root, one made in dir, so that a fault that replaced it could never touch
// the system's; otherwise the system's own, which only root could replace.
// Empty when root cannot make one that opens (no right to make devices, or
// a directory on a file system mounted nodev).
std::string CharacterDevice(const fs::path& dir, const std::string& name, unsigned minor)
{
    // Without root the system's own node is used.
    if (::geteuid() != 0)
        return "/dev/" + name;
    const fs::path node = dir / name;
    // Fails without the right to make devices, and the empty result makes the test skip.
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0)
        return "";
    // mknod can succeed on a file system mounted nodev, where open then fails; the node is removed
    // again, and the empty result makes the test skip.
    const int fd = ::open(node.c_str(), O_WRONLY);
    if (fd < 0) {
        fs::remove(node);
        return "";
    }
    ::close(fd);
    return node.string();
}

// lstat, not stat: a link to a device does not count, so the check fails if songtool replaced the
// node with a file or a link.
bool IsCharacterDevice(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

class Songtool : public ScratchTest {
protected:
    using Result = CommandResult;

    // Runs songtool with the arguments (already quoted where needed) inside the
    // scratch directory; prefix goes before the command (e.g. a ulimit).
    Result run(const std::string& arguments, const std::string& prefix = "")
    {
        // The prefix comes first so that something like a ulimit applies to songtool; an empty
        // prefix leaves only a harmless leading space.
        return RunShell(dir, prefix + " " + Quote(SONGTOOL_PATH) + " " + arguments);
    }

    // Everything in the scratch directory, hidden temporaries included.
    std::vector<std::string> listing() const
    {
        // Sorted, so comparisons with an expected list do not depend on the directory's order.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

};

// The table shows the conversion: 1.0 becomes 31128 and 0.5 becomes 15564. Larger values and
// infinities clamp to 32767 or -32767, never -32768, and NaN gives 0.
TEST(SampleConversion, ScalesClampsAndTruncatesLikeThePlayerCallback)
{
    struct Case { float in; int16_t out; };
    const Case cases[] = {
        {0.0f, 0}, {-0.0f, 0}, {1.0f, 31128}, {-1.0f, -31128}, {0.5f, 15564}, {2.0f, 32767}, {-2.0f, -32767},
        {-0.00003f, 0},   // truncated toward zero, not rounded to -1
        {1.0f / 0.95f, 32767}, {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32767}, {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertSample(c.in), c.out) << c.in;

    // Two frames from separate channels.
    const float left[2] = {1.0f, 0.5f};
    const float right[2] = {-1.0f, 0.0f};
    int16_t frames[4] = {};
    // convertFrames interleaves them: left then right for each frame, so frames[3] is right[1], 0.
    convertFrames(left, right, frames, 2);
    EXPECT_EQ(frames[0], 31128);   // left first
    EXPECT_EQ(frames[1], -31128);
    EXPECT_EQ(frames[2], 15564);
    EXPECT_EQ(frames[3], 0);
}

// Each output format from songtool must hold exactly the direct player's samples.
TEST_F(Songtool, RenderWritesWhatThePlayerRendersInEveryFormat)
{
    WriteFloats(dir / "short.f32", ShortSong);
    // The direct player's floats, and their 16-bit conversion, are the reference for every format.
    const std::vector<float> floats = PlayerFloats(ShortSong);
    const std::vector<int16_t> expected = Converted(floats);
    // Whole blocks, as PlayerFloats only appends full ones, and more than ten of them, so the song
    // is long enough to test.
    ASSERT_EQ(floats.size() % (2 * Block), 0u);
    ASSERT_GT(floats.size(), 2u * Block * 10);

    for (const char* name : {"out.wav", "out.flac", "out.s16", "out.f32"}) {
        SCOPED_TRACE(name);
        const Result r = run("render short.f32 -o " + std::string(name));
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The extension without its dot picks which reader checks the file.
        const std::string format = fs::path(name).extension().string().substr(1);
        if (format == "wav")
            EXPECT_EQ(ReadSoundFile(dir / name, SF_FORMAT_WAV), expected);
        else if (format == "flac")
            EXPECT_EQ(ReadSoundFile(dir / name, SF_FORMAT_FLAC), expected);
        else if (format == "s16")
            EXPECT_EQ(Decode<int16_t>(ReadBytes(dir / name)), expected);
        else
            EXPECT_EQ(Decode<uint32_t>(ReadBytes(dir / name)), Decode<uint32_t>([&] {
                          // The player's floats in host order, the same bytes songtool writes on a
                          // little-endian host.
                          std::vector<unsigned char> bytes(floats.size() * 4);
                          std::memcpy(bytes.data(), floats.data(), bytes.size());
                          return bytes;
                      }()));
    }

    // --format wins over the extension; "-" streams to standard output.
    ASSERT_EQ(run("render short.f32 --format s16 -o raw.wav").code, 0);
    // The .wav name is ignored, and the file holds raw 16-bit samples like out.s16.
    EXPECT_EQ(ReadBytes(dir / "raw.wav"), ReadBytes(dir / "out.s16"));
    // A WAV written to standard output must be byte for byte the WAV written to a file, header
    // included.
    const Result piped = run("render short.f32 --format wav -o -");
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(std::vector<unsigned char>(piped.out.begin(), piped.out.end()), ReadBytes(dir / "out.wav"));
    // Raw 16-bit samples on standard output are the same bytes as the .s16 file.
    const Result raw = run("render short.f32 --format s16 -o -");
    ASSERT_EQ(raw.code, 0) << raw.err;
    EXPECT_EQ(std::vector<unsigned char>(raw.out.begin(), raw.out.end()), ReadBytes(dir / "out.s16"));
}

// A render's bytes must not depend on how many threads share the voices.
TEST_F(Songtool, RenderOnAnyNumberOfThreadsWritesTheSameBytes)
{
    // The short song's two voices both draw noise; the embedded song's five
    // share the work unevenly.
    WriteFloats(dir / "short.f32", ShortSong);
    // The empty name renders the embedded song.
    for (const std::string song : {"short.f32", ""}) {
        SCOPED_TRACE(song);
        // The one-thread render is the reference for the same song.
        ASSERT_EQ(run("render " + song + " -o one.f32 --threads 1").code, 0);
        const std::vector<unsigned char> one = ReadBytes(dir / "one.f32");
        ASSERT_FALSE(one.empty());
        // The empty option leaves the thread count to songtool's default.
        for (const std::string threads : {"", " --threads 2", " --threads 3"}) {
            if (song.empty() && threads == " --threads 3")
                continue;   // a few seconds each
            const Result r = run("render " + song + " -o many.f32" + threads);
            ASSERT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(ReadBytes(dir / "many.f32") == one) << threads;
        }
        // A cut with --from and --to given as times, on two threads against one, must give the
        // same bytes.
        const Result cut = run("render " + song + " -o cut.s16 --from 0:00.5 --to 0:01.25 --threads 2");
        ASSERT_EQ(cut.code, 0) << cut.err;
        ASSERT_EQ(run("render " + song + " -o cut1.s16 --from 0:00.5 --to 0:01.25 --threads 1").code, 0);
        EXPECT_EQ(ReadBytes(dir / "cut.s16"), ReadBytes(dir / "cut1.s16"));
    }
    // The player driven directly: the same floats.
    const std::vector<float> floats = PlayerFloats(ShortSong);
    // Two threads must also match the direct player bit for bit.
    ASSERT_EQ(run("render short.f32 -o many.f32 --threads 2").code, 0);
    std::vector<unsigned char> expected(floats.size() * 4);
    std::memcpy(expected.data(), floats.data(), expected.size());
    EXPECT_TRUE(ReadBytes(dir / "many.f32") == expected);
}

// Export writes the embedded stream, which must pass check and render the same as the embedded
// song.
TEST_F(Songtool, ExportedSongChecksAndRendersLikeTheEmbeddedOne)
{
    const Result exported = run("export -o song.f32");
    ASSERT_EQ(exported.code, 0) << exported.err;
    // The embedded stream, from its first float for its float count.
    const std::vector<float> embedded(SongStream(), SongStream() + SongStreamFloats());
    std::vector<unsigned char> expectedBytes(embedded.size() * 4);
    std::memcpy(expectedBytes.data(), embedded.data(), expectedBytes.size());   // little-endian host
    EXPECT_EQ(ReadBytes(dir / "song.f32"), expectedBytes);

    // check prints "ok" and nothing on standard error for the exported file.
    const Result checked = run("check song.f32");
    EXPECT_EQ(checked.code, 0) << checked.err;
    EXPECT_EQ(checked.out, "ok\n");
    EXPECT_EQ(checked.err, "");

    ASSERT_EQ(run("render song.f32 -o file.s16").code, 0);
    // With no stream named, render renders the embedded song.
    ASSERT_EQ(run("render -o embedded.s16").code, 0);
    const std::vector<unsigned char> rendered = ReadBytes(dir / "file.s16");
    EXPECT_FALSE(rendered.empty());
    // Four bytes per stereo 16-bit frame, in whole blocks.
    EXPECT_EQ(rendered.size() % (4 * Block), 0u);
    EXPECT_EQ(rendered, ReadBytes(dir / "embedded.s16"));
}

// Bit patterns, so an EXPECT_EQ on them compares floats exactly, NaN included.
std::vector<uint32_t> FloatBits(const std::vector<float>& values)
{
    std::vector<uint32_t> bits(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        std::memcpy(&bits[i], &values[i], 4);
    return bits;
}

// For the embedded song and the short song, instruments lists presets, writes one file per
// instrument, and each file reads back as that instrument's row of the stream.
TEST_F(Songtool, InstrumentsListsAndWritesPresetsThatReadBackAsTheStreamsRows)
{
    WriteFloats(dir / "short.f32", ShortSong);
    // Each pair is the stream argument, empty for the embedded song, and the instrument rows read
    // from that stream.
    const std::pair<std::string, std::vector<std::vector<float>>> songs[] = {
        {"", InstrumentRows(SongStream())}, {"short.f32", InstrumentRows(ShortSong.data())}};
    for (const auto& [stream, rows] : songs) {
        SCOPED_TRACE(stream);
        const Result listed = run("instruments " + stream);
        EXPECT_EQ(listed.code, 0);
        EXPECT_EQ(listed.err, "");
        const Result written = run("instruments " + stream + " --write presets");
        EXPECT_EQ(written.code, 0) << written.err;
        // Writing prints nothing on either stream.
        EXPECT_EQ(written.out + written.err, "");
        std::string files;
        // Collects each file's text with one newline between files, the shape the listing must
        // have.
        for (size_t i = 0; i < rows.size(); ++i) {
            const fs::path file = dir / "presets" / ("instrument-" + std::to_string(i) + ".toml");
            files += (i == 0 ? "" : "\n") + ReadText(file);
            // Each written preset, loaded back, must equal its row of the stream bit for bit.
            const PresetRead read = LoadPreset(file.string());
            ASSERT_TRUE(read.ok()) << read.error;
            EXPECT_EQ(FloatBits(read.values), FloatBits(rows[i])) << i;
        }
        // No file past the last instrument.
        EXPECT_FALSE(fs::exists(dir / "presets" / ("instrument-" + std::to_string(rows.size()) + ".toml")));
        // The listing is the files, one after another.
        EXPECT_EQ(listed.out, files);
        // Removed so the next song writes into a fresh directory.
        fs::remove_all(dir / "presets");
    }

    // A value no preset can hold: one line, and no file written.
    std::vector<float> loud = ShortSong;
    loud[40] = 1.5f;   // the second instrument's osc1_level
    WriteFloats(dir / "loud.f32", loud);
    // The refusal comes before any file is written: not even instrument 0, which is valid, is
    // made.
    const Result refused = run("instruments loud.f32 --write presets");
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err,
              "songtool: loud.f32: instrument 1 cannot be a preset: osc1_level: normalised 1.5 is out of range (0 to "
              "1)\n");
    EXPECT_FALSE(fs::exists(dir / "presets" / "instrument-0.toml"));
    // --write onto an existing regular file is refused.
    const Result notDirectory = run("instruments --write short.f32");
    EXPECT_EQ(notDirectory.code, 1);
    EXPECT_EQ(notDirectory.err, "songtool: short.f32: not a directory\n");
    // The missing parent is not made, so the directory cannot be made.
    const Result noParent = run("instruments --write missing/presets");
    EXPECT_EQ(noParent.code, 1);
    EXPECT_EQ(noParent.err, "songtool: missing/presets: cannot make the directory: No such file or directory\n");

    // Values past the table's last parameter change nothing: left out, with a warning.
    std::vector<float> longer = ShortSong;
    // Index 4 is the first instrument's value count, 34 here, now set to one more than the
    // parameter table holds: 36 in the warning, for 35 parameters.
    longer[4] = ParamCount + 1;
    longer.insert(longer.begin() + 5 + 34, {0.5f});
    // Both inserts go just after the instrument's original 34 values, and the second lands before
    // the first, so value 35 is 0.25 and value 36, past the table, is 0.5.
    longer.insert(longer.begin() + 5 + 34, {0.25f});
    WriteFloats(dir / "longer.f32", longer);
    // A warning only, with exit 0; the listing still names the 35th value.
    const Result warned = run("instruments longer.f32");
    EXPECT_EQ(warned.code, 0);
    EXPECT_EQ(warned.err, "songtool: warning: longer.f32: instrument 0 has 36 values; those past the 35 parameters "
                          "change nothing and are left out\n");
    EXPECT_NE(warned.out.find("eq_high_gain = 2.5 "), std::string::npos) << warned.out;
}

// The figures that info and events print are checked against a player loaded directly from the
// same stream.
TEST_F(Songtool, InfoAndEventsDescribeTheCompiledSong)
{
    WriteFloats(dir / "short.f32", ShortSong);
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(ShortSong.data());

    const Result info = run("info short.f32");
    ASSERT_EQ(info.code, 0) << info.err;
    const std::vector<std::string> lines = Lines(info.out);
    // Matches a whole line, so "tracks: 2" cannot match "tracks: 20".
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    for (const char* line : {"tempo: 240", "rows per beat: 4", "instruments: 2", "tracks: 2", "patterns: 1",
                             "orders: 2", "cells: 8", "curves: 1", "events PatternMarker: 2",
                             "events RowMarker: 32", "events EndOfSong: 1"})
        EXPECT_TRUE(has(line)) << line << "\n" << info.out;
    // The whole stream was consumed.
    EXPECT_TRUE(has("floats read: " + std::to_string(ShortSong.size())));
    // Songtool's samples-per-row figure equals the one the directly loaded player computes for
    // this stream.
    EXPECT_TRUE(has("samples per row: " + std::to_string(player.song().samplesPerRow())));
    EXPECT_TRUE(has("events: " + std::to_string(player.song().eventCount())));
    // The last event's sample time, which is the EndOfSong event, as listed.back below shows.
    const int32_t end = player.song().events()[player.song().eventCount() - 1].sampleTime;
    EXPECT_TRUE(has("end marker sample: " + std::to_string(end)));
    // Every line is in the "key: value" shape.
    for (const std::string& line : lines)
        EXPECT_NE(line.find(": "), std::string::npos) << line;

    const Result events = run("events short.f32");
    ASSERT_EQ(events.code, 0) << events.err;
    const std::vector<std::string> listed = Lines(events.out);
    // One line per event in the compiled list.
    ASSERT_EQ(listed.size(), static_cast<size_t>(player.song().eventCount()));
    // Each event line is its index, its sample time, its kind and then its fields.
    EXPECT_EQ(listed[0], "0 0 PatternMarker pattern=0");
    EXPECT_EQ(listed[1], "1 0 RowMarker row=0");
    EXPECT_EQ(listed[2], "2 0 NoteOn note=33 instrument=0 velocity=1");
    EXPECT_EQ(listed[3], "3 0 NoteOn note=57 instrument=1 velocity=0.78125");
    EXPECT_EQ(listed.back(), std::to_string(player.song().eventCount() - 1) + " " + std::to_string(end) + " EndOfSong");
}

TEST_F(Songtool, RenderFromAPositionGivesTheWholeRendersFramesBitForBit)
{
    // The second order position starts at row 16, 16 x 2,756 samples: inside
    // a block, so the cut falls mid-block.
    WriteFloats(dir / "short.f32", ShortSong);
    SongPlayer player(SampleRateHz, MixSamples);
    player.load(ShortSong.data());
    // Order position 1's first sample: 16 rows in.
    const int64_t order1 = 16 * player.song().samplesPerRow();
    const int64_t end = player.song().events()[player.song().eventCount() - 1].sampleTime;
    // Guards the mid-block cut the case needs.
    ASSERT_NE(order1 % Block, 0);

    // info lists each order position with its pattern, its first frame and its time.
    const Result info = run("info short.f32");
    EXPECT_NE(info.out.find("order 1: pattern 0, frame " + std::to_string(order1) + ", 0:01.0\n"), std::string::npos)
        << info.out;

    struct Case { std::string options; int64_t from; int64_t to; };   // to -1: the whole render's end
    // A bare number is an order position, and a value with a colon a time. Worked numbers: 0.35 s
    // × 44100 = 15435, 1.2 s × 44100 = 52920, and 0.123456 s × 44100 ≈ 5444.4, which gives 5444.
    // "--to N" runs to the end of position N, so --to 0 ends at order1 and --to 1 at the song's
    // end.
    const Case cases[] = {
        {"--from 1", order1, -1},
        {"--from 0 --to 0", 0, order1},
        {"--from 0:00.35 --to 0:01.2", 15435, 52920},
        {"--from 0:00.123456 --to 1", 5444, end},
        {"--to 0:01", 0, 44100},
    };
    for (const char* format : {"s16", "f32"}) {
        ASSERT_EQ(run("render short.f32 -o whole." + std::string(format)).code, 0);
        const std::vector<unsigned char> whole = ReadBytes(dir / ("whole." + std::string(format)));
        // A stereo frame is 2 × 2 bytes in s16 and 2 × 4 bytes in f32.
        const size_t frameBytes = std::string(format) == "s16" ? 4 : 8;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format) + " " + c.options);
            const Result r = run("render short.f32 " + c.options + " -o part." + format);
            ASSERT_EQ(r.code, 0) << r.err;
            // A "to" of -1 stands for the whole render's end.
            const size_t to = c.to < 0 ? whole.size() : static_cast<size_t>(c.to) * frameBytes;
            ASSERT_LE(to, whole.size());
            // The expected part is a slice of the whole render from frame "from" to frame "to", so
            // the cut must agree with the whole render at every byte.
            const std::vector<unsigned char> expected(whole.begin() + c.from * frameBytes, whole.begin() + to);
            EXPECT_TRUE(ReadBytes(dir / ("part." + std::string(format))) == expected);
        }
    }
}

TEST(LevelMeter, MeasuresAKnownToneAsTheOutputCarriesIt)
{
    // 997 Hz in both channels, 0.1 of full scale at the output (the player's
    // gain taken out), for 6 s, then half that for 6 s: a stereo tone reads
    // its peak level in LUFS, its RMS 3.01 dB below.
    const double amplitude = 0.1 / static_cast<double>(OutputGain);
    const int32_t half = 6 * SampleRate;
    // The two order positions start at frames 0 and half, and the report gives one RMS figure for
    // each.
    LevelMeter meter({0, half});
    // Twice six seconds of samples, 997 Hz; the first half at the full amplitude, the second at
    // half.
    std::vector<float> tone(2 * static_cast<size_t>(half));
    for (int32_t i = 0; i < 2 * half; ++i)
        tone[static_cast<size_t>(i)] = static_cast<float>((i < half ? amplitude : amplitude / 2) *
                                                          std::sin(2 * 3.141592653589793 * 997 * i / SampleRate));
    // The same buffer serves as both channels.
    meter.add(tone.data(), tone.data(), 2 * half);
    const LevelMeter::Report r = meter.report();

    // 0.1 × 32767 / 32768 is about 0.0999969, so the expected peak is about -20.0 dBFS.
    const double peak = 20 * std::log10(0.1 * 32767 / 32768);
    EXPECT_NEAR(r.samplePeakDbfs, peak, 0.01);
    EXPECT_NEAR(r.truePeakDbtp, peak, 0.1);
    ASSERT_EQ(r.orderRmsDbfs.size(), 2u);
    // A sine's RMS is its peak over √2, 3.01 dB below it. The second half, at half amplitude, is a
    // further 20 log10 2 ≈ 6.02 dB down.
    EXPECT_NEAR(r.orderRmsDbfs[0], peak - 3.01, 0.01);
    EXPECT_NEAR(r.orderRmsDbfs[1], peak - 3.01 - 6.02, 0.01);
    // The louder half dominates the gated mean; the range spans the 6 dB step.
    EXPECT_GT(r.integratedLufs, peak - 6.0);
    // The integrated figure lies between the two halves' levels.
    EXPECT_LT(r.integratedLufs, peak);
    // The range spans the 6 dB step, within half an LU.
    EXPECT_NEAR(r.rangeLu, 6.0, 0.5);
    EXPECT_EQ(r.clippedSamples, 0);

    // Samples the mix clamped to full scale are counted, whatever the sign.
    LevelMeter steady({0});
    // One second of steady 0.5 on the left and 0.25 on the right.
    std::vector<float> loud(static_cast<size_t>(SampleRate), 0.5f);
    std::vector<float> quiet(static_cast<size_t>(SampleRate), 0.25f);
    loud[10] = 1.0f;
    loud[11] = -1.0f;
    quiet[12] = -1.0f;
    steady.add(loud.data(), quiet.data(), SampleRate);
    const LevelMeter::Report clipped = steady.report();
    // Two clipped samples on the left and one on the right.
    EXPECT_EQ(clipped.clippedSamples, 3);
    // A full-scale sample reads as 31128 of 32768, about -0.446 dBFS, the value convertSample
    // gives 1.0.
    EXPECT_NEAR(clipped.samplePeakDbfs, 20 * std::log10(31128.0 / 32768), 0.001);
}

// --levels adds loudness lines after the plain info text.
TEST_F(Songtool, InfoLevelsAddsLoudnessLinesToTheFigures)
{
    WriteFloats(dir / "short.f32", ShortSong);
    const Result plain = run("info short.f32");
    const Result r = run("info --levels short.f32");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The output must begin with the plain info text, unchanged.
    ASSERT_EQ(r.out.rfind(plain.out, 0), 0u) << r.out;
    const std::vector<std::string> lines = Lines(r.out.substr(plain.out.size()));
    // key: figure unit, the figure with one decimal (or -inf).
    struct Line { std::string key; std::string unit; };
    // The seven lines in their fixed order; there are two order RMS lines because the short song
    // has two order positions.
    const std::vector<Line> expected = {
        {"integrated loudness", "LUFS"}, {"loudness range", "LU"}, {"true peak", "dBTP"}, {"sample peak", "dBFS"},
        {"clipped samples", ""}, {"order 0 rms", "dBFS"}, {"order 1 rms", "dBFS"},
    };
    ASSERT_EQ(lines.size(), expected.size()) << r.out;
    std::vector<double> values;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string prefix = expected[i].key + ": ";
        ASSERT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
        const std::string value = lines[i].substr(prefix.size());
        const std::string unit = expected[i].unit.empty() ? "" : " " + expected[i].unit;
        // Each value must have room for at least one character before its unit.
        ASSERT_GE(value.size(), unit.size() + 1) << lines[i];
        ASSERT_EQ(value.substr(value.size() - unit.size()), unit) << lines[i];
        const std::string figure = value.substr(0, value.size() - unit.size());
        const size_t dot = figure.find('.');
        // A figure with a unit has one decimal, so its dot is second from the end, as in "-12.3".
        // The clipped-sample count has no unit and must have no dot. "-inf" is skipped.
        if (figure != "-inf") {
            EXPECT_EQ(unit.empty() ? std::string::npos : figure.size() - 2, dot) << lines[i];
        }
        // stod also parses "-inf", to minus infinity.
        values.push_back(std::stod(figure));
    }
    // A song with sound in it: audible, below full scale, the true peak at or
    // above the sample peak, each order position quieter than the peak.
    EXPECT_GT(values[0], -40.0);
    EXPECT_LT(values[0], 0.0);
    // The 0.05 margin allows for the one-decimal rounding of both figures.
    EXPECT_GE(values[2], values[3] - 0.05);
    EXPECT_LE(values[3], 0.0);
    EXPECT_LT(values[5], values[3]);
    EXPECT_LT(values[6], values[3]);
}

// Broken streams and bad command lines are each refused with one line and their exit code.
TEST_F(Songtool, MalformedStreamsAndUsageErrorsGetOneLineAndTheirExitCode)
{
    // The last three floats of the short song are dropped, so the stream ends inside its order
    // list.
    std::vector<float> truncated(ShortSong.begin(), ShortSong.end() - 3);
    std::vector<float> overlong = ShortSong;
    overlong.push_back(0);
    std::vector<float> outOfRange = ShortSong;
    outOfRange[outOfRange.size() - 1] = 7;   // the last order entry names pattern 7
    WriteFloats(dir / "truncated.f32", truncated);
    WriteFloats(dir / "overlong.f32", overlong);
    WriteFloats(dir / "range.f32", outOfRange);
    // Five bytes, which is not a whole number of 4-byte floats.
    std::ofstream(dir / "odd.f32", std::ios::binary) << "abcde";
    fs::create_directory(dir / "folder");

    // The leftover float starts at the original size, which the message reports.
    const std::string size = std::to_string(ShortSong.size());
    struct Case { std::string arguments; int code; std::string message; };
    // Exit 1 is for bad data or a file that cannot be used, 2 for usage. Cases that name no stream
    // use the embedded song, whose figures appear here: 20 order positions, 2:27.7 long.
    const Case cases[] = {
        {"check truncated.f32", 1, "songtool: truncated.f32: stream ends at float " + std::to_string(truncated.size()) +
                                       ", inside the order list"},
        {"info truncated.f32", 1, "songtool: truncated.f32: stream ends at float"},
        {"render truncated.f32 -o x.wav", 1, "songtool: truncated.f32: stream ends at float"},
        {"check overlong.f32", 1, "songtool: overlong.f32: 1 float left over after the order list at float " + size},
        {"events overlong.f32", 1, "songtool: overlong.f32: 1 float left over"},
        {"check range.f32", 1, "songtool: range.f32: order entry 1 names pattern 7, but there are 1 patterns"},
        {"render range.f32 -o x.s16", 1, "songtool: range.f32: order entry 1 names pattern 7"},
        {"check odd.f32", 1, "songtool: odd.f32: size of 5 bytes is not a whole number of 32-bit floats"},
        {"check missing.f32", 1, "songtool: missing.f32: cannot open: No such file or directory"},
        {"check folder", 1, "songtool: folder: cannot read"},
        {"render -o folder/missing/x.wav", 1, "songtool: folder/missing/x.wav: cannot create a file beside it"},
        {"", 2, "songtool: "},
        {"frobnicate", 2, "songtool: "},
        {"check", 2, "songtool: STREAM is required"},
        {"render", 2, "songtool: --output is required"},
        {"render -o x.mp3", 2, "songtool: cannot tell the format of x.mp3"},
        {"render -o -", 2, "songtool: cannot tell the format of standard output"},
        {"render -o x.wav --format ogg", 2, "songtool: "},
        {"bench -n 0", 2, "songtool: "},
        {"bench --threads 0", 2, "songtool: --threads: Value 0 not in range"},
        {"render -o x.s16 --threads 0", 2, "songtool: --threads: Value 0 not in range"},
        {"render -o x.s16 --threads two", 2, "songtool: --threads: "},
        {"info --loud", 2, "songtool: "},
        {"export", 2, "songtool: --output is required"},
        {"render -o x.s16 --from 20", 2, "songtool: --from 20: the song has 20 order positions, 0 to 19"},
        {"render -o x.s16 --to 2:28", 2, "songtool: --to 2:28: past the end of the song (2:27.7)"},
        {"render -o x.s16 --from 2:27.7", 2, "songtool: --from 2:27.7: at or past the end of the song"},
        {"render -o x.s16 --from 1:30 --to 1:20", 2, "songtool: --to 1:20 is not after --from 1:30"},
        {"render -o x.s16 --from 5 --to 4", 2, "songtool: --to order position 4 is not after --from order position 5"},
        {"render -o x.s16 --from 1:5", 2, "songtool: --from 1:5: not a position"},
        {"render -o x.s16 --from 1:60", 2, "songtool: --from 1:60: not a position"},
        {"render -o x.s16 --to -1", 2, "songtool: "},
        {"render -o x.s16 --from 1:05.", 2, "songtool: --from 1:05.: not a position"},
        {"render -o x.s16 --from 0x3", 2, "songtool: --from 0x3: not a position"},
        {"render truncated.f32 -o x.s16 --from zz", 2, "songtool: --from zz: not a position"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Each case is checked against its exit code and message by ExpectRefused.
        ExpectRefused(run(c.arguments), c.code, c.message);
    }
    // No render case made its output.
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
    EXPECT_FALSE(fs::exists(dir / "x.s16"));

    // Help on its own or for a command exits 0 and prints usage on standard output.
    for (const char* help : {"--help", "render --help", "bench --help", "instruments --help"}) {
        const Result r = run(help);
        EXPECT_EQ(r.code, 0) << help;
        EXPECT_NE(r.out.find("Usage:"), std::string::npos) << help;
    }
}

// audition -o renders the phrase the compose layer builds from the preset,
// exactly as render renders that stream.
TEST_F(Songtool, AuditionWritesWhatRenderWritesForThePhraseStream)
{
    // A small preset text with a saw oscillator, an envelope and a lowpass filter.
    const std::string preset = "osc1_wave = \"saw\"\nosc1_octave = 3\namp_decay = 0.2\namp_sustain = 0.4\n"
                               "amp_release = 0.05\nfilter = \"lowpass\"\ncutoff = 1200.0\n";
    std::ofstream(dir / "bass.toml") << preset;
    // Parses the same text, so the expected stream is built from the same values.
    const PresetRead read = ReadPreset(preset, "bass.toml");
    ASSERT_TRUE(read.ok()) << read.error;
    // The notes A2, C#3, E3 and Bb4 from the command line are 33, 37, 40 and 58, so octaves count
    // from C0 as 0. The phrase runs at 140 beats a minute over 18 rows.
    const std::vector<float> stream = WriteSongStream(BuildPhrase(read.values, {33, 37, 40, 58}, 140, 18));
    WriteFloats(dir / "phrase.f32", stream);
    const std::vector<int16_t> expected = Converted(PlayerFloats(stream));

    // The audition command line that must give the phrase's render.
    const std::string audition = "audition bass.toml --notes 'A2 C#3 E3 Bb4' --bpm 140 --length 18";
    for (const char* format : {"s16", "wav", "f32"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(run("render phrase.f32 -o rendered." + std::string(format)).code, 0);
        const Result r = run(audition + " -o auditioned." + format);
        ASSERT_EQ(r.code, 0) << r.err;
        // Audition prints nothing on either stream.
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(ReadBytes(dir / ("auditioned." + std::string(format))),
                  ReadBytes(dir / ("rendered." + std::string(format))));
    }
    // The audition also equals the direct player's converted samples.
    EXPECT_EQ(Decode<int16_t>(ReadBytes(dir / "auditioned.s16")), expected);
    // Standard output gives the same bytes as a file.
    const Result piped = run(audition + " --format s16 -o -");
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(std::vector<unsigned char>(piped.out.begin(), piped.out.end()), ReadBytes(dir / "rendered.s16"));

    // The defaults: four notes of eight rows at 120 beats a minute.
    WriteFloats(dir / "default.f32", WriteSongStream(BuildPhrase(read.values, {33, 36, 40, 45}, 120, 32)));
    // The defaults are 33, 36, 40 and 45 (A2 C3 E3 A3) at 120 beats a minute over 32 rows, eight
    // rows a note.
    ASSERT_EQ(run("render default.f32 -o default.s16").code, 0);
    ASSERT_EQ(run("audition bass.toml -o audition-default.s16").code, 0);
    EXPECT_EQ(ReadBytes(dir / "audition-default.s16"), ReadBytes(dir / "default.s16"));
}

TEST_F(Songtool, AuditionErrorsGetOneLineAndTheirExitCodeAndWriteNothing)
{
    std::ofstream(dir / "good.toml") << "amp_decay = 0.2\n";
    std::ofstream(dir / "broken.toml") << "amp_decay = 0.2\ncutoff = loud\n";
    struct Case { std::string arguments; int code; std::string message; };
    // Errors in a preset file give its line number, 0 when the file cannot be opened. Without -o,
    // the preset's error is still the one reported. Five rows are too few for three notes of two
    // rows, which need at least six.
    const Case cases[] = {
        {"audition missing.toml -o x.s16", 1, "songtool: missing.toml:0: cannot open: No such file or directory"},
        {"audition broken.toml -o x.s16", 1, "songtool: broken.toml:2: "},
        {"audition broken.toml", 1, "songtool: broken.toml:2: "},
        {"audition good.toml --notes 'A2 H2' -o x.s16", 2,
         "songtool: --notes: 'H2' is not a note from C0 to B9 (a letter, # or b, an octave)"},
        {"audition good.toml --notes '' -o x.s16", 2, "songtool: --notes: no notes given"},
        {"audition good.toml --notes 'A2 C3 E3' --length 5 -o x.s16", 2,
         "songtool: --length: 5 rows are too few for 3 notes of 2 rows at least"},
        {"audition good.toml --length 0 -o x.s16", 2, "songtool: --length: Value 0 not in range"},
        {"audition good.toml --bpm 19 -o x.s16", 2, "songtool: --bpm: Value 19 not in range"},
        {"audition good.toml --bpm fast -o x.s16", 2, "songtool: --bpm: "},
        {"audition good.toml -o x.mp3", 2, "songtool: cannot tell the format of x.mp3"},
        {"audition -o x.s16", 2, "songtool: PRESET is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ExpectRefused(run(c.arguments), c.code, c.message);
    }
    // Only the two presets remain: no x.s16 and no temporaries, hidden ones included.
    EXPECT_EQ(listing(), (std::vector<std::string>{"broken.toml", "good.toml"}));
}

TEST_F(Songtool, AFailedRenderLeavesNoFileBehind)
{
    WriteFloats(dir / "short.f32", ShortSong);
    // The first 20 floats of the short song, a stream that ends too early.
    WriteFloats(dir / "bad.f32", std::vector<float>(ShortSong.begin(), ShortSong.begin() + 20));
    // An existing output, to show that bad input leaves it unchanged.
    std::ofstream(dir / "keep.wav") << "earlier content";

    // Bad input: the existing file is untouched.
    EXPECT_EQ(run("render bad.f32 -o keep.wav").code, 1);
    EXPECT_EQ(ReadText(dir / "keep.wav"), "earlier content");

    // Output that fails part way (the file size limit is far below the song)
    // and output that cannot be put in place: nothing remains of either.
    for (const char* format : {"wav", "flac", "s16", "f32"}) {
        SCOPED_TRACE(format);
        // The shell's file-size limit makes songtool's writes fail part way; it must exit 1 and
        // name the output with "cannot write".
        const Result limited = run("render short.f32 -o cut." + std::string(format), "ulimit -f 40 &&");
        EXPECT_EQ(limited.code, 1);
        EXPECT_EQ(limited.err.rfind("songtool: cut." + std::string(format) + ": cannot write", 0), 0u) << limited.err;
    }
    // A directory where the output should go cannot be replaced by a file.
    fs::create_directory(dir / "taken.wav");
    const Result blocked = run("render short.f32 -o taken.wav");
    EXPECT_EQ(blocked.code, 1);
    EXPECT_EQ(blocked.err.rfind("songtool: taken.wav: cannot replace", 0), 0u) << blocked.err;

    // No cut.* file and no temporary remains, only what the test made.
    const std::vector<std::string> expected = {"bad.f32", "keep.wav", "short.f32", "taken.wav"};
    EXPECT_EQ(listing(), expected);
}

TEST_F(Songtool, WarnsWhenTheEventListIsCutShort)
{
    // 16,000 rows of one pattern with one empty track, 55 samples each: the
    // row markers alone overflow the list, which then ends at row 14,998.
    WriteFloats(dir / "long.f32", {6000, 8, 0, 0, 1, 0, 1, 16000, 0, 0, 1, 0});
    const std::string warning = "songtool: warning: long.f32: the song compiles to more than 15000 events and ends "
                                "early: its last event is at sample 824890 (18.705 s), its end would be at sample "
                                "880000 (19.955 s)\n";
    // The cut-short list is a warning, not an error: check still says ok and exits 0. The
    // warning's figures trace as 16000 rows × 55 = 880000 samples, 19.955 s at 44100 Hz, and the
    // last event at 824890 = 14998 × 55.
    const Result checked = run("check long.f32");
    EXPECT_EQ(checked.code, 0);
    EXPECT_EQ(checked.out, "ok\n");
    EXPECT_EQ(checked.err, warning);

    const Result info = run("info long.f32");
    EXPECT_EQ(info.code, 0);
    EXPECT_EQ(info.err, warning);
    // The list has no EndOfSong event, so there is no end marker.
    EXPECT_NE(info.out.find("end marker sample: none\n"), std::string::npos) << info.out;
    // The list holds exactly its 15000-event cap.
    EXPECT_NE(info.out.find("events: 15000\n"), std::string::npos) << info.out;

    const Result rendered = run("render long.f32 -o long.s16");
    EXPECT_EQ(rendered.code, 0);
    // 824890 / 882 ≈ 935.3, so the render runs through block 935: 936 blocks of 882 frames at 4
    // bytes a frame.
    EXPECT_EQ(rendered.err, warning);
    // Up to the block holding the last event: sample 824,890 lies in block 935.
    EXPECT_EQ(fs::file_size(dir / "long.s16"), 936u * Block * 4);
}

TEST_F(Songtool, AReaderThatLeavesEarlyEndsItQuietly)
{
    // Each output is far larger than a pipe holds, so songtool is still
    // writing when the reader has what it wants and goes; a raw render goes
    // out as it is made, a sound file from its temporary at the end. A reader
    // may also be gone before songtool opens /dev/stdout.
    WriteFloats(dir / "short.f32", ShortSong);
    // /proc/self/fd/1 is, in songtool's process, its own standard output, here the pipe.
    fs::create_symlink("/proc/self/fd/1", dir / "stdout");
    // songtool's standard error goes to this file, which must stay empty.
    const fs::path err = dir / "stderr";
    struct Case { std::string command; std::string reader; };
    // "true" exits without reading, so the pipe may have no reader even before songtool opens the
    // link.
    const Case cases[] = {
        {"events", "head -c 1 >/dev/null"},
        {"render short.f32 --format s16 -o -", "head -c 1 >/dev/null"},
        {"render short.f32 --format wav -o -", "head -c 1 >/dev/null"},
        {"render short.f32 --format s16 -o stdout", "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // timeout bounds a hang at 60 s. PIPESTATUS[0] makes the pipeline's status songtool's
        // instead of the reader's.
        const std::string pipeline = "cd " + Quote(dir.string()) + " && timeout 60 " + Quote(SONGTOOL_PATH) + " " +
                                     c.command + " 2>" + Quote(err.string()) + " | " + c.reader +
                                     "; exit ${PIPESTATUS[0]}";
        // std::system returns a wait status, decoded with the wait macros.
        const int status = std::system(("bash -c " + Quote(pipeline)).c_str());
        ASSERT_TRUE(WIFEXITED(status));
        // A reader that goes early ends the run with exit 1, but silently.
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(ReadText(err), "");
    }
    // Likewise a FIFO's reader.
    for (const std::string format : {"s16", "wav"}) {
        SCOPED_TRACE(format);
        // Takes one byte and then closes, while songtool is still writing.
        PathReader reader(dir / "fifo", false, 1);
        const Result r = run("render short.f32 -o fifo --format " + format);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(reader.finish().size(), 1u);
        // Removed, so the next iteration's mkfifo can make it again.
        fs::remove(dir / "fifo");
    }
}

TEST_F(Songtool, RenderReplacesAFileOrWhereALinkLeadsKeepingModeAndOwner)
{
    WriteFloats(dir / "short.f32", ShortSong);
    // umask can only be read by setting it, so it is set to 0 and put straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const Result fresh = run("render short.f32 -o new.s16");
    ASSERT_EQ(fresh.code, 0) << fresh.err;
    // A new file gets 0666 minus the umask, as a shell's > gives.
    EXPECT_EQ(ModeOf(dir / "new.s16"), 0666 & ~mask);
    const std::vector<unsigned char> expected = ReadBytes(dir / "new.s16");
    ASSERT_FALSE(expected.empty());

    // Existing files with their own modes (and, as root, another owner),
    // named directly or through links: relative ones are read from the
    // link's directory, the last link's target is replaced, the links stay.
    fs::create_directory(dir / "sub");
    // A relative link inside sub: its target resolves from sub, to dir/chained.s16.
    fs::create_symlink("../chained.s16", dir / "sub" / "chain");
    struct Case { std::string output; std::string link; std::string file; mode_t mode; };
    // Each case is the output to name, the link to make there (if any), the file that must receive
    // the render, and that file's mode. sub/up.s16 resolves from sub to dir/up.s16, and chain.s16
    // passes through two links to chained.s16.
    const Case cases[] = {
        {"plain.s16", "", "plain.s16", 0640},
        {"link.s16", "target.s16", "target.s16", 0604},
        {"sub/up.s16", "../up.s16", "up.s16", 0600},
        {"chain.s16", "sub/chain", "chained.s16", 0620},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::ofstream(dir / c.file) << "earlier content";
        ASSERT_EQ(::chmod((dir / c.file).c_str(), c.mode), 0);
        if (::geteuid() == 0) {
            // Other owner and group ids, which the replacement must keep.
            ASSERT_EQ(::chown((dir / c.file).c_str(), 4321, 4321), 0);
        }
        struct stat before;
        ASSERT_EQ(::stat((dir / c.file).c_str(), &before), 0);
        if (!c.link.empty())
            fs::create_symlink(c.link, dir / c.output);

        const Result r = run("render short.f32 -o " + c.output);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(ReadBytes(dir / c.file) == expected);
        struct stat after;
        ASSERT_EQ(::stat((dir / c.file).c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino);   // replaced, not rewritten
        // The permission bits, special bits included, are kept as set.
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        if (!c.link.empty()) {
            // The link itself stays, with its text unchanged.
            ASSERT_TRUE(fs::is_symlink(dir / c.output));
            EXPECT_EQ(fs::read_symlink(dir / c.output), c.link);
        }
    }

    // A dangling link: the file it names is made, as a shell's > would.
    fs::create_symlink("sub/made.s16", dir / "dangling.s16");
    // The dangling link's target is made in sub with the default mode, and the link stays.
    const Result made = run("render short.f32 -o dangling.s16");
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.s16"));
    EXPECT_TRUE(ReadBytes(dir / "sub" / "made.s16") == expected);
    EXPECT_EQ(ModeOf(dir / "sub" / "made.s16"), 0666 & ~mask);

    // No temporary with the .songtool- prefix is left anywhere below dir.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".songtool-"), std::string::npos) << entry.path();
}

TEST_F(Songtool, RenderWritesFifosSocketsAndDescriptorsInPlace)
{
    WriteFloats(dir / "short.f32", ShortSong);
    for (const std::string format : {"s16", "wav"}) {
        SCOPED_TRACE(format);
        const std::string render = "render short.f32 --format " + format + " -o ";
        // A regular file's bytes for each format are the reference.
        ASSERT_EQ(run(render + "file").code, 0);
        const std::vector<unsigned char> expected = ReadBytes(dir / "file");

        for (const bool socket : {false, true}) {
            SCOPED_TRACE(socket ? "socket" : "FIFO");
            // The reader is set up before the run, so songtool finds a listening socket or an open
            // FIFO.
            PathReader reader(dir / "peer", socket);
            const Result r = run(render + "peer");
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(r.err, "");
            // The peer receives the bytes in place, and the path is still a socket or FIFO, not
            // replaced by a file.
            EXPECT_TRUE(reader.finish() == expected);
            struct stat info;
            ASSERT_EQ(::lstat((dir / "peer").c_str(), &info), 0);
            EXPECT_TRUE(socket ? S_ISSOCK(info.st_mode) : S_ISFIFO(info.st_mode));
            fs::remove(dir / "peer");
        }

        // What /dev/stdout is: a link to the descriptor, here a file the
        // shell opened.
        fs::create_symlink("/proc/self/fd/1", dir / "stdout");
        // songtool writes to the descriptor the link names, its standard output, which the test
        // captures.
        const Result r = run(render + "stdout");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(std::vector<unsigned char>(r.out.begin(), r.out.end()) == expected);
        // The link is not replaced.
        EXPECT_TRUE(fs::is_symlink(dir / "stdout"));
        fs::remove(dir / "stdout");
    }
}

TEST_F(Songtool, RenderWritesCharacterDevicesInPlaceAndReportsTheirErrors)
{
    WriteFloats(dir / "short.f32", ShortSong);
    const std::string null = CharacterDevice(dir, "null", 3);
    const std::string full = CharacterDevice(dir, "full", 7);
    // Skipped only when a node must be made, as root, and none that opens can be.
    if (null.empty() || full.empty()) {
        GTEST_SKIP() << "running as root, and no device node that opens can be made in " << dir;
    }
    // The listing before, so the runs can be shown to add nothing to dir.
    const std::vector<std::string> before = listing();
    for (const std::string format : {"s16", "wav", "flac"}) {
        SCOPED_TRACE(format);
        // The null device takes every byte, so the render succeeds with nothing on standard error.
        const Result discarded = run("render short.f32 --format " + format + " -o " + null);
        EXPECT_EQ(discarded.code, 0) << discarded.err;
        EXPECT_EQ(discarded.err, "");
        EXPECT_TRUE(IsCharacterDevice(null));

        // The full device refuses writes with ENOSPC; the error is one line naming the device and
        // the system's text for it.
        const Result r = run("render short.f32 --format " + format + " -o " + full);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err.rfind("songtool: " + full + ": cannot write: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Still the device node: not replaced by a file or a link.
        EXPECT_TRUE(IsCharacterDevice(full));
    }
    EXPECT_EQ(listing(), before);
}

TEST_F(Songtool, AnOutputThatCannotBeWrittenGetsOneLineAndNothingIsMade)
{
    WriteFloats(dir / "short.f32", ShortSong);
    fs::create_directory(dir / "folder");
    // A link to the directory, a loop of two links, a link into a missing directory, and a
    // directory the owner can read but not write.
    fs::create_directory_symlink("folder", dir / "to-folder");
    fs::create_symlink("round.s16", dir / "about.s16");
    fs::create_symlink("about.s16", dir / "round.s16");
    fs::create_symlink("missing/x.s16", dir / "nowhere.s16");
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);

    struct Case { std::string output; std::string message; };
    // The messages tell apart which step failed: opening the path, replacing what is there, or
    // making a temporary beside the target.
    std::vector<Case> cases = {
        {"folder", "folder: cannot replace: Is a directory"},
        {"to-folder", "to-folder: cannot replace: Is a directory"},
        {"about.s16", "about.s16: cannot open: Too many levels of symbolic links"},
        {"nowhere.s16", "nowhere.s16: cannot create a file beside missing/x.s16: No such file or directory"},
        {"short.f32/x.s16", "short.f32/x.s16: cannot open: Not a directory"},
        // /proc takes no new files, from root either.
        {"/proc/songtool-test.s16", "/proc/songtool-test.s16: cannot create a file beside it: "},
    };
    // Permissions do not stop root.
    if (::geteuid() != 0)
        cases.push_back({"locked/x.s16", "locked/x.s16: cannot create a file beside it: Permission denied"});
    // The listing before, so no refusal may add anything.
    const std::vector<std::string> before = listing();
    for (const Case& c : cases) {
        // render and export go through the same output path and must refuse alike.
        for (const std::string command : {"render short.f32 --format wav -o ", "export -o "}) {
            SCOPED_TRACE(command + c.output);
            ExpectRefused(run(command + c.output), 1, "songtool: " + c.message);
        }
    }
    EXPECT_EQ(listing(), before);
    // Nothing was made inside either directory.
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_TRUE(fs::is_empty(dir / "locked"));
    // Write permission is restored so the scratch directory can be removed.
    fs::permissions(dir / "locked", fs::perms::owner_all);
}

// What --watch reads may have become anything by then: only a regular file
// no longer than a song may be is read, and nothing is waited on. Any file,
// as the other commands read, still includes a pipe read to its end.
TEST_F(Songtool, AStreamThatMustBeARegularFileIsRefusedWithoutWaitingOrReading)
{
    WriteFloats(dir / "song.f32", ShortSong);
    fs::create_directory(dir / "folder");
    const fs::path fifo = dir / "fifo";
    // A FIFO with no writer, on which an ordinary open for reading would block.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(dir / "huge.f32").close();
    // 2^30 bytes is 268435456 floats, far above the 16777216 (2^24) a song may have; the file is
    // sparse, so it takes no disk space.
    fs::resize_file(dir / "huge.f32", uint64_t{1} << 30);   // sparse

    // Should an open wait on the FIFO, a writer comes after ten seconds, so
    // that the test fails instead of hanging.
    std::atomic<bool> done{false};
    // Waits up to 1000 × 10 ms, then opens the write end without blocking, which releases an open
    // stuck on the FIFO's read end. If nothing is reading, the open simply fails.
    std::thread unblocker([&] {
        for (int i = 0; i < 1000 && !done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done.load()) {
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
        }
    });
    // Peak memory before, to show afterwards that the huge file was not read in.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    struct Case { const char* name; std::string message; };
    const Case cases[] = {
        {"folder", ": is a directory, not a regular file"},
        {"fifo", ": is a FIFO, not a regular file"},
        {"huge.f32", ": longer than the 16777216 floats a song may have"},
        {"missing.f32", ": cannot open: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        try {
            // Each open must throw ToolError before reading or waiting.
            OpenSong(path, StreamFiles::RegularOnly);
            ADD_FAILURE() << "opened";
        } catch (const ToolError& e) {
            EXPECT_EQ(e.what(), path + c.message);
            // Every refusal here counts as bad data.
            EXPECT_EQ(e.exitCode(), ExitBadData);
        }
    }
    // Lets the unblocker return at once when nothing was stuck.
    done = true;
    unblocker.join();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // Peak resident size grew by less than 16 MiB, far below the 1 GiB file.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "kilobytes: the huge file was read";
    // A real song opens in this mode and reads in full.
    EXPECT_EQ(OpenSong((dir / "song.f32").string(), StreamFiles::RegularOnly).count, ShortSong.size());

    // Without RegularOnly a FIFO is read to its end. The writer's open waits for OpenSong's
    // reader, and the join comes after, once all floats have been taken.
    std::thread writer([&] { WriteFloats(fifo, ShortSong); });
    const SongSource piped = OpenSong(fifo.string());
    writer.join();
    EXPECT_EQ(piped.count, ShortSong.size());
}

TEST_F(Songtool, BenchReportsTheMedianAndTheRealTimeFactor)
{
    WriteFloats(dir / "short.f32", ShortSong);
    // Three renders on one thread give four lines: the render count, the song's length, the median
    // time and the real-time factor.
    const Result r = run("bench short.f32 -n 3 --threads 1");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], "renders: 3");
    EXPECT_EQ(lines[1].rfind("song seconds: ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("median seconds per render: ", 0), 0u);
    EXPECT_EQ(lines[3].rfind("real-time factor: ", 0), 0u);
    // 18 is the length of "real-time factor: ", so the rest is the number.
    EXPECT_GT(std::stod(lines[3].substr(18)), 0.0);
}

TEST_F(Songtool, BenchOnSeveralThreadsAddsTheirMedianRealTimeFactorAndSpeedUp)
{
    WriteFloats(dir / "short.f32", ShortSong);
    const Result r = run("bench short.f32 -n 2 --threads 2");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // Two threads add four lines: the thread count, their median, their factor and the speed-up.
    ASSERT_EQ(lines.size(), 8u) << r.out;
    EXPECT_EQ(lines[0], "renders: 2");
    EXPECT_EQ(lines[2].rfind("median seconds per render: ", 0), 0u);
    EXPECT_EQ(lines[3].rfind("real-time factor: ", 0), 0u);
    EXPECT_EQ(lines[4], "threads: 2");
    EXPECT_EQ(lines[5].rfind("median seconds per render on 2 threads: ", 0), 0u);
    EXPECT_EQ(lines[6].rfind("real-time factor on 2 threads: ", 0), 0u);
    // 31 is the length of "real-time factor on 2 threads: ".
    EXPECT_GT(std::stod(lines[6].substr(31)), 0.0);
    EXPECT_EQ(lines[7].rfind("speed-up on 2 threads: ", 0), 0u);
    // 23 is the length of "speed-up on 2 threads: ".
    EXPECT_GT(std::stod(lines[7].substr(23)), 0.0);

    // By default: one thread, then all cores when there are several, but no
    // more than the song's two voices can use.
    const Result all = run("bench short.f32 -n 1");
    ASSERT_EQ(all.code, 0) << all.err;
    // hardware_concurrency gives 0 when the count is unknown, which is treated like one core: four
    // lines.
    const unsigned cores = std::thread::hardware_concurrency();
    EXPECT_EQ(Lines(all.out).size(), cores > 1 ? 8u : 4u) << all.out;
    if (cores > 1) {
        EXPECT_NE(all.out.find("threads: 2\n"), std::string::npos) << all.out;
    }
    // Eight threads asked for are capped at the song's two voices.
    const Result capped = run("bench short.f32 -n 1 --threads 8");
    ASSERT_EQ(capped.code, 0) << capped.err;
    EXPECT_NE(capped.out.find("threads: 2\n"), std::string::npos) << capped.out;
}

} // namespace
