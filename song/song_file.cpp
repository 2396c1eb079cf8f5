/*
 * Reads any file a song may travel in, and reports in a SongFile which kind it was, what went
 * wrong and the song it carried. ReadSongFile sorts the bytes by their first marks and hands them
 * to one reader per kind. The program, page and pack readers map the carried song's state to a
 * fault with Settle, or report with NotOne bytes that are not that kind at all. The stream reader
 * decodes and validates raw floats itself. describe turns the kind and fault into one message.
 */
#include "song/song_file.h"

#include "base/format_text.h"
#include "song/stream_validator.h"

namespace {

// The fault the song's state makes.
void Settle(SongFile& file)
{
    // Carried maps to no fault, None to NoSong and Damaged to Damaged; the song itself is left as
    // it is.
    switch (file.song.state) {
    case PackState::Carried:
        file.fault = SongFileFault::None;
        break;
    case PackState::None:
        file.fault = SongFileFault::NoSong;
        break;
    case PackState::Damaged:
        file.fault = SongFileFault::Damaged;
        break;
    }
}

// Bytes that are no file of the kind at all, for the problem found.
void NotOne(SongFile& file, SongFileFault fault, const char* problem)
{
    // The problem becomes the song's reason, which describe prints after the kind's name.
    file.fault = fault;
    file.song.damage("%s", problem);
}

SongFile ReadPack(const unsigned char* data, uint64_t size)
{
    // A pack file is a pack from its first byte, so it is read from offset 0.
    SongFile file{SongFileKind::Pack, SongFileFault::None, ReadCarriedSong(data, size, 0)};
    Settle(file);
    return file;
}

SongFile ReadStream(const unsigned char* data, uint64_t size)
{
    SongFile file;
    file.kind = SongFileKind::Stream;
    // The fault starts as Damaged so that each early return reports it; only a song that decodes
    // and validates clears it.
    file.fault = SongFileFault::Damaged;
    CarriedSong& song = file.song;
    // The length is bounded before the division and the 32-bit cast, so the float count passed to
    // decode is at most MaxFloats.
    if (size > static_cast<uint64_t>(StreamValidator::MaxFloats) * 4) {
        song.damage("longer than the %lu floats a song may have",
                    static_cast<unsigned long>(StreamValidator::MaxFloats));
        return file;
    }
    if (size % 4 != 0) {
        song.damage("size of %lu bytes is not a whole number of 32-bit floats", MessageCount(size));
        return file;
    }
    if (!song.stream.decode(data, static_cast<uint32_t>(size / 4))) {
        song.damage("there is no memory to read the song");
        return file;
    }
    StreamValidator validator;
    if (!validator.validate(song.stream.data(), song.stream.size())) {
        song.damage("%s", validator.message());
        return file;
    }
    // streamBytes, figures and state are set only once validation has passed.
    song.streamBytes = static_cast<uint32_t>(size);
    song.figures = validator.figures();
    song.state = PackState::Carried;
    file.fault = SongFileFault::None;
    return file;
}

} // namespace

int32_t SongFile::describe(char* out, uint32_t capacity) const
{
    // Names is indexed by the kind's value, so its entries must follow the order of SongFileKind's
    // enumerators.
    static const char* const Names[] = {"stream", "program", "page", "pack"};
    const char* name = Names[static_cast<int>(kind)];
    switch (fault) {
    case SongFileFault::None:
        break;
    case SongFileFault::NoSong:
        return FormatText(out, capacity, "a %s that carries no packed song, only its built-in one", name);
    case SongFileFault::NotAProgram:
    case SongFileFault::NotAPage:
        return FormatText(out, capacity, "not a %s a song can be packed into: %s", name, song.reason);
    case SongFileFault::Damaged:
        // A stream's reason is the whole of it.
        if (kind == SongFileKind::Stream)
            return FormatText(out, capacity, "%s", song.reason);
        return FormatText(out, capacity, "the song this %s carries is damaged: %s", name, song.reason);
    }
    // With no fault the message is empty, though FormatText's result is still returned.
    return FormatText(out, capacity, "%s", "");
}

SongFileKind SongFileKindOf(const unsigned char* data, uint64_t size)
{
    // Kinds are tried in this order, each by its first bytes; bytes that match none are read as a
    // raw stream, whose reader then judges their size and content.
    if (LooksLikeProgram(data, size))
        return SongFileKind::Program;
    if (LooksLikePage(data, size))
        return SongFileKind::Page;
    if (LooksLikePack(data, size))
        return SongFileKind::Pack;
    return SongFileKind::Stream;
}

SongFile ReadSongFile(const unsigned char* data, uint64_t size)
{
    switch (SongFileKindOf(data, size)) {
    case SongFileKind::Program:
        return ReadProgramFile(data, size);
    case SongFileKind::Page:
        return ReadPageFile(data, size);
    case SongFileKind::Pack:
        return ReadPack(data, size);
    case SongFileKind::Stream:
        break;
    }
    return ReadStream(data, size);
}

// Each reader returns the one file it fills, so that it is built in place.
SongFile ReadProgramFile(const unsigned char* data, uint64_t size, ProgramImageFinder find)
{
    ProgramImage image;
    const char* problem = "";
    // find is one of the image finders; each resets image first, so on failure image.end is 0.
    const bool found = find(data, size, image, problem);
    // Bytes that are no program have no pack to read: none is read.
    SongFile file{SongFileKind::Program, SongFileFault::None, ReadCarriedSong(data, found ? size : 0, image.end),
                  image};
    if (found)
        Settle(file);
    else
        NotOne(file, SongFileFault::NotAProgram, problem);
    return file;
}

SongFile ReadPageFile(const unsigned char* data, uint64_t size)
{
    PageSongElement element;
    // This problem stands when the bytes do not look like a page; otherwise FindPageSongElement
    // replaces it with its own.
    const char* problem = "not a page (its first mark is not <)";
    const bool found = LooksLikePage(data, size) && FindPageSongElement(data, size, element, problem);
    SongFile file{SongFileKind::Page, SongFileFault::None,
                  found ? ReadPageSong(reinterpret_cast<const char*>(data) + element.contentStart,
                                       element.contentEnd - element.contentStart)
                        : CarriedSong(),
                  {}, element};
    if (found)
        Settle(file);
    else
        NotOne(file, SongFileFault::NotAPage, problem);
    return file;
}

SongFile ReadSongElement(const char* content, uint64_t size)
{
    // For an element's content already taken out of its page, so there is no element position to
    // record.
    SongFile file{SongFileKind::Page, SongFileFault::None, ReadPageSong(content, size)};
    Settle(file);
    return file;
}
