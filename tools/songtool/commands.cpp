/*
 * Runs songtool's stream commands on top of a PlaybackSession: each opens the song with OpenSong,
 * loads it into a fresh session, then renders, prints or writes from it. RenderWith resolves the
 * --from/--to range against the loaded timeline and streams rendered blocks either through
 * libsndfile (wav, flac) or as raw little-endian bytes (s16, f32) into an OutputFile committed at
 * the end. Optional VoiceThreads are declared before the session and attached as its voice
 * renderer, so they outlive it. Commands that print text end with FinishStandardOutput, which
 * turns a failed write into an exit code.
 */
#include "tools/songtool/commands.h"

#include "compose/instrument_rows.h"
#include "host/frame_conversion.h"
#include "parallel/voice_threads.h"
#include "playback/playback_session.h"
#include "sequencer/song_event.h"
#include "song/song_pack.h"
#include "song/song_stream.h"
#include "tools/songtool/output_file.h"
#include "tools/songtool/song_levels.h"
#include "tools/songtool/song_position.h"
#include "tools/songtool/song_source.h"
#include "tools/songtool/tool_error.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

// Names the six event kinds; any other value gives nullptr, which RunEvents never prints because
// its default branch prints the number instead.
const char* KindName(int32_t kind)
{
    switch (kind) {
    case EventKind::NoteOff:
        return "NoteOff";
    case EventKind::NoteOn:
        return "NoteOn";
    case EventKind::SetVelocity:
        return "SetVelocity";
    case EventKind::RowMarker:
        return "RowMarker";
    case EventKind::PatternMarker:
        return "PatternMarker";
    case EventKind::EndOfSong:
        return "EndOfSong";
    }
    return nullptr;
}

// Standard output is checked once at the end; a closed pipe or a full disk
// must not pass for success. A reader that went away (`| head`) has what it
// wanted, so that failure is not reported on stderr.
int FinishStandardOutput()
{
    // fflush surfaces failures the buffered printf calls hid; errno then tells a vanished reader
    // (EPIPE, seen because main ignores SIGPIPE) from other errors.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // An empty message: Report prints nothing for it, but the exit code still marks the
        // failure.
        if (errno == EPIPE)
            throw ToolError(ExitBadData, "");
        throw ToolError(ExitBadData, std::string("standard output: cannot write: ") + std::strerror(errno));
    }
    return ExitOk;
}

// Appends the low bytes of bits, least significant first; for example 0x1234 with 2 bytes appends
// 0x34, then 0x12.
void PutLittleEndian(std::vector<unsigned char>& out, uint32_t bits, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        out.push_back(static_cast<unsigned char>(bits >> (8 * k)));
}

// A libsndfile handle writing 16-bit stereo at the output rate into a descriptor.
class SoundFileWriter {
public:
    // Opens on the OutputFile's descriptor with SF_FALSE, so libsndfile does not close that
    // descriptor and OutputFile keeps charge of it.
    SoundFileWriter(OutputFile& output, int majorFormat, const std::string& name) : label(name)
    {
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        info.samplerate = SampleRate;
        info.channels = 2;
        info.format = majorFormat | SF_FORMAT_PCM_16;
        file = sf_open_fd(output.descriptor(), SFM_WRITE, &info, SF_FALSE);
        if (file == nullptr)
            throw ToolError(ExitBadData, label + ": cannot write: " + sf_strerror(nullptr));   // its header
    }
    // Closes a file that close() never reached, such as after a write threw; an error from
    // sf_close here is not reported.
    ~SoundFileWriter()
    {
        if (file != nullptr)
            sf_close(file);
    }
    void write(const int16_t* frames, int32_t count)
    {
        // The count is in frames, each two shorts; writing fewer than asked is a failure.
        if (sf_writef_short(file, frames, count) != count)
            throw ToolError(ExitBadData, label + ": cannot write: " + sf_strerror(file));
    }
    // Called on success; only here does an error from sf_close become a ToolError, and file is
    // cleared first so the destructor does not close it twice.
    void close()
    {
        const int error = sf_close(file);
        file = nullptr;
        if (error != 0)
            throw ToolError(ExitBadData, label + ": cannot write: " + sf_error_number(error));
    }

private:
    SNDFILE* file = nullptr;
    std::string label;
};

// Lowers ASCII letters; each char is passed to tolower as unsigned char so bytes above 127 are not
// negative arguments.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The threads worth starting for a song: more than it has voices would find
// nothing to do.
int UsefulThreads(int threads, const SongSource& source)
{
    // Clamped to the range 1 to instrumentCount: 16 threads for a song of 3 instruments gives 3,
    // and a song with no instruments still gets 1.
    return std::max(1, std::min(threads, static_cast<int>(source.figures.instrumentCount)));
}

// Spreads the session's voices over up to threads threads (made here) when
// that is more than one.
void UseThreads(PlaybackSession& session, std::optional<VoiceThreads>& voices, int threads, const SongSource& source)
{
    threads = UsefulThreads(threads, source);
    if (threads <= 1)
        return;
    // The player holds a pointer into voices; the caller declares voices before the session so it
    // is destroyed after it.
    voices.emplace(threads);
    session.player().setVoiceRenderer(&*voices);
}

// Sorts a copy; with an even count it averages the two middle values, so {1, 3, 2, 4} gives (2 +
// 3) / 2 = 2.5.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

// An explicit format wins. Otherwise the text after the last dot, when that dot comes after the
// last slash, is compared case-insensitively: "out/Song.WAV" gives "wav", while "my.dir/song",
// "song" and "-" fail as usage errors.
std::string ResolveFormat(const std::string& output, const std::string& format)
{
    if (!format.empty())
        return format;
    const size_t dot = output.rfind('.');
    const size_t slash = output.rfind('/');
    if (output != "-" && dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        const std::string extension = Lower(output.substr(dot + 1));
        if (extension == "wav" || extension == "flac" || extension == "s16" || extension == "f32")
            return extension;
    }
    throw ToolError(ExitUsage, "cannot tell the format of " + (output == "-" ? std::string("standard output") : output) +
                                   "; give --format wav, flac, s16 or f32");
}

// Both positions are parsed before the song is read: a malformed POS is a
// usage error whatever the song.
struct ParsedPositions {
    std::optional<SongPosition> from;
    std::optional<SongPosition> to;

    // Parsing here throws for a malformed position before any song is opened.
    explicit ParsedPositions(const PositionOptions& options)
    {
        if (options.from)
            from = ParsePosition(*options.from, "--from");
        if (options.to)
            to = ParsePosition(*options.to, "--to");
    }
    FrameRange resolve(const PlaybackTimeline& timeline) const
    {
        // Absent positions are passed as null pointers, with WholeSong as the last argument.
        return ResolveRange(timeline, from ? &*from : nullptr, to ? &*to : nullptr, WholeSong);
    }
};

// Renders a song to output in format kind.
static int RenderWith(const SongSource& source, const std::string& output, const std::string& kind,
                      const ParsedPositions& parsed, int threads)
{
    std::optional<VoiceThreads> voices;   // outlives the session
    PlaybackSession session;
    // The range can only be resolved once the song is loaded, since it needs the session's
    // timeline.
    LoadSong(session, source);
    UseThreads(session, voices, threads, source);
    const FrameRange range = parsed.resolve(session.timeline());
    WarnIfCut(session, source);

    const bool soundFile = kind == "wav" || kind == "flac";
    // Opened only after the song loaded and the range resolved, so those failures come before any
    // output is opened.
    OutputFile out(output, soundFile);
    const std::string label = output == "-" ? "standard output" : output;
    if (soundFile) {
        SoundFileWriter writer(out, kind == "wav" ? SF_FORMAT_WAV : SF_FORMAT_FLAC, label);
        // One block of interleaved 16-bit stereo on the stack; this relies on each render callback
        // carrying at most BlockFrames frames.
        int16_t frames[2 * BlockFrames];
        session.renderRange(range.from, range.to, [&](const float* left, const float* right, int32_t count) {
            convertFrames(left, right, frames, count);
            writer.write(frames, count);
        });
        writer.close();
    } else {
        const bool integers = kind == "s16";
        std::vector<unsigned char> bytes;
        // The byte buffer is refilled per block: s16 writes two converted 16-bit samples per
        // frame, f32 the raw bits of each float, left then right; 100 frames give 400 or 800
        // bytes.
        session.renderRange(range.from, range.to, [&](const float* left, const float* right, int32_t count) {
            bytes.clear();
            for (int32_t i = 0; i < count; ++i) {
                if (integers) {
                    // The cast to uint16_t keeps the sample's two's-complement bits for
                    // PutLittleEndian.
                    PutLittleEndian(bytes, static_cast<uint16_t>(convertSample(left[i])), 2);
                    PutLittleEndian(bytes, static_cast<uint16_t>(convertSample(right[i])), 2);
                } else {
                    uint32_t bits = 0;
                    // memcpy reads the float's bit pattern without breaking aliasing rules.
                    std::memcpy(&bits, &left[i], 4);
                    PutLittleEndian(bytes, bits, 4);
                    std::memcpy(&bits, &right[i], 4);
                    PutLittleEndian(bytes, bits, 4);
                }
            }
            out.write(bytes.data(), bytes.size());
        });
    }
    // Reached only after every block was written and, for wav and flac, after the writer closed; a
    // throw on the way skips it.
    out.commit();
    return ExitOk;
}

int RunRender(const std::string& stream, const std::string& output, const std::string& format,
              const PositionOptions& positions, int threads)
{
    // Format and positions are checked before the song is opened, so usage errors are reported
    // first.
    const std::string kind = ResolveFormat(output, format);
    const ParsedPositions parsed(positions);
    return RenderWith(OpenSong(stream), output, kind, parsed, threads);
}

int RenderSong(const SongSource& source, const std::string& output, const std::string& format, int threads)
{
    // No --from or --to: the whole song.
    return RenderWith(source, output, ResolveFormat(output, format), ParsedPositions(PositionOptions{}), threads);
}

int RunInfo(const std::string& stream, bool levels)
{
    const SongSource source = OpenSong(stream);
    PlaybackSession session;
    LoadSong(session, source);
    const bool cut = WarnIfCut(session, source);
    const CompiledSong& song = session.player().song();
    const PlaybackTimeline& timeline = session.timeline();

    const StreamFigures& f = source.figures;
    std::printf("tempo: %d\n", f.tempo);
    std::printf("rows per beat: %d\n", f.rowsPerBeat);
    std::printf("third timing value: %d\n", f.thirdTimingValue);
    std::printf("instruments: %d\n", f.instrumentCount);
    std::printf("tracks: %d\n", f.trackCount);
    std::printf("patterns: %d\n", f.patternCount);
    std::printf("orders: %d\n", f.orderCount);
    std::printf("cells: %d\n", f.cellCount);
    std::printf("curves: %d\n", f.curveCount);
    std::printf("curve points: %d\n", f.pointCount);
    std::printf("floats read: %u\n", f.floatsRead);
    std::printf("samples per row: %d\n", song.samplesPerRow());

    const int32_t kinds[] = {EventKind::NoteOff, EventKind::NoteOn, EventKind::SetVelocity,
                             EventKind::RowMarker, EventKind::PatternMarker, EventKind::EndOfSong};
    std::printf("events: %d\n", song.eventCount());
    for (int32_t kind : kinds) {
        int32_t count = 0;
        // One full pass over the events for each of the six kinds.
        for (int32_t i = 0; i < song.eventCount(); ++i)
            count += song.events()[i].kind == kind ? 1 : 0;
        std::printf("events %s: %d\n", KindName(kind), count);
    }
    // A cut song has no end marker to print as its end sample.
    if (cut)
        std::printf("end marker sample: none\n");
    else
        std::printf("end marker sample: %d\n", timeline.endFrame());
    // Where playback stops: the end marker, or the last event a cut list keeps.
    std::printf("duration seconds: %.3f\n", timeline.endFrame() / static_cast<double>(SampleRate));
    // The order positions --from and --to name.
    for (int32_t o = 0; o < timeline.orders(); ++o)
        std::printf("order %d: pattern %d, frame %d, %s\n", o, timeline.patterns()[o], timeline.starts()[o],
                    FormatTime(timeline.starts()[o]).c_str());
    if (levels) {
        // The figures so far are out before the render that takes a while.
        std::fflush(stdout);
        // The meter is given each order position's start frame so it can report a level per order.
        LevelMeter meter(std::vector<int32_t>(timeline.starts(), timeline.starts() + timeline.orders()));
        std::optional<VoiceThreads> voices;   // outlives the session
        // A second session, loaded again, renders the song from frame 0; the session above is only
        // read for figures.
        PlaybackSession fresh;
        LoadSong(fresh, source);
        // Uses all hardware threads, as info takes no --threads option.
        UseThreads(fresh, voices, VoiceThreads::HardwareThreads(), source);
        fresh.renderRange(0, WholeSong,
                          [&](const float* left, const float* right, int32_t count) { meter.add(left, right, count); });
        PrintLevels(meter.report());
    }
    return FinishStandardOutput();
}

int RunEvents(const std::string& stream)
{
    const SongSource source = OpenSong(stream);
    PlaybackSession session;
    LoadSong(session, source);
    const CompiledSong& song = session.player().song();
    for (int32_t i = 0; i < song.eventCount(); ++i) {
        const SongEvent& e = song.events()[i];
        const char* name = KindName(e.kind);
        std::printf("%d %d ", i, e.sampleTime);
        switch (e.kind) {
        case EventKind::NoteOn:
            std::printf("%s note=%d instrument=%d velocity=%.9g\n", name, e.note, e.instrument,
                        static_cast<double>(e.velocity));
            break;
        case EventKind::NoteOff:
            std::printf("%s instrument=%d\n", name, e.instrument);
            break;
        case EventKind::SetVelocity:
            std::printf("%s instrument=%d velocity=%.9g\n", name, e.instrument, static_cast<double>(e.velocity));
            break;
        case EventKind::RowMarker:
            std::printf("%s row=%d\n", name, e.row);
            break;
        case EventKind::PatternMarker:
            std::printf("%s pattern=%d\n", name, e.pattern);
            break;
        case EventKind::EndOfSong:
            std::printf("%s\n", name);
            break;
        default:
            std::printf("Unknown kind=%d\n", e.kind);
            break;
        }
    }
    return FinishStandardOutput();
}

int RunExport(const std::string& stream, const std::string& output)
{
    const SongSource source = OpenSong(stream);
    // The song's floats as little-endian bytes, written whole and committed.
    const std::vector<unsigned char> bytes = StreamBytes(source.data, source.count);
    OutputFile out(output, false);
    out.write(bytes.data(), bytes.size());
    out.commit();
    return ExitOk;
}

int RunCheck(const std::string& stream)
{
    const SongSource source = OpenSong(stream);
    PlaybackSession session;
    LoadSong(session, source);
    WarnIfCut(session, source);
    std::printf("ok\n");
    return FinishStandardOutput();
}

int RunInstruments(const std::string& stream, const std::string& directory)
{
    const SongSource source = OpenSong(stream);
    const std::vector<std::vector<float>> rows = InstrumentRows(source.data);
    std::vector<std::string> texts;
    // Every instrument's preset is built and its warnings shown before anything is printed or
    // written.
    for (size_t i = 0; i < rows.size(); ++i) {
        const MadeFile preset = InstrumentPreset(rows[i], static_cast<int32_t>(i), source.name);
        for (const std::string& warning : preset.warnings)
            Warn(Named(source.name, warning));
        // Refused before any file is written.
        if (!preset.ok())
            throw ToolError(ExitBadData, Named(source.name, preset.error));
        texts.emplace_back(preset.bytes.begin(), preset.bytes.end());
    }
    if (directory.empty()) {
        for (size_t i = 0; i < texts.size(); ++i)
            std::printf("%s%s", i == 0 ? "" : "\n", texts[i].c_str());
        return FinishStandardOutput();
    }
    std::error_code error;
    // An error from create_directory is ignored when the path exists anyway, such as an existing
    // directory; an existing non-directory is then caught by is_directory.
    std::filesystem::create_directory(directory, error);
    if (error && !std::filesystem::exists(directory))
        throw ToolError(ExitBadData, directory + ": cannot make the directory: " + error.message());
    if (!std::filesystem::is_directory(directory))
        throw ToolError(ExitBadData, directory + ": not a directory");
    for (size_t i = 0; i < texts.size(); ++i) {
        // Each file is committed on its own, so one that fails leaves the files committed before
        // it in place.
        OutputFile out((std::filesystem::path(directory) / ("instrument-" + std::to_string(i) + ".toml")).string(),
                       false);
        out.write(texts[i].data(), texts[i].size());
        out.commit();
    }
    return ExitOk;
}

int RunBench(const std::string& stream, int renders, int threads)
{
    const SongSource source = OpenSong(stream);
    // The workers start once, outside the timed renders.
    threads = UsefulThreads(threads, source);
    // Built even when threads is 1; the threaded pass is then skipped and these workers are never
    // attached.
    VoiceThreads voices(threads);
    std::vector<double> single;
    std::vector<double> shared;
    int64_t frames = 0;
    // One thread, then all of them, and again: a machine that slows down or
    // speeds up during the run weighs on both alike.
    for (int n = 0; n < renders; ++n) {
        // Each round times a single-thread render and then, if allowed, a threaded one.
        for (const bool threaded : {false, true}) {
            if (threaded && threads <= 1)
                continue;
            // The time includes making the session and loading the song, not only the render.
            const auto start = std::chrono::steady_clock::now();
            PlaybackSession session;
            if (threaded)
                session.player().setVoiceRenderer(&voices);
            LoadSong(session, source);
            // frames keeps the last render's length, the same for every render of one song.
            frames = session.renderRange(0, WholeSong, [](const float*, const float*, int32_t) {});
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            (threaded ? shared : single).push_back(took.count());
        }
    }
    const double songSeconds = static_cast<double>(frames) / static_cast<double>(SampleRate);
    const double median = Median(single);
    std::printf("renders: %d\n", renders);
    std::printf("song seconds: %.3f\n", songSeconds);
    std::printf("median seconds per render: %.6f\n", median);
    // Song seconds per second of rendering: a 180 s song rendered in 0.9 s gives 200.0; a zero
    // median prints 0 instead of dividing by it.
    std::printf("real-time factor: %.1f\n", median > 0 ? songSeconds / median : 0.0);
    if (threads > 1) {
        const double threadedMedian = Median(shared);
        std::printf("threads: %d\n", threads);
        std::printf("median seconds per render on %d threads: %.6f\n", threads, threadedMedian);
        std::printf("real-time factor on %d threads: %.1f\n", threads,
                    threadedMedian > 0 ? songSeconds / threadedMedian : 0.0);
        // Single-thread median over threaded median: 0.9 s against 0.3 s gives 3.00.
        std::printf("speed-up on %d threads: %.2f\n", threads, threadedMedian > 0 ? median / threadedMedian : 0.0);
    }
    return FinishStandardOutput();
}
