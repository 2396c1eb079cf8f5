#pragma once

#include <string>
#include <utility>
#include <vector>

// What a tool's conversion makes (a song stream of a MIDI file, a MIDI file
// of a song, a packed player): the file's bytes and the warnings about it,
// or why it could not be made, one line. songtool and the web build show
// the same lines; songtool names the file a line is about ahead of it.
struct MadeFile {
    std::vector<unsigned char> bytes;
    std::vector<std::string> warnings;   // one line each; none when it failed
    std::string error;                   // empty when made

    bool ok() const { return error.empty(); }
};

// line about the file called name, as songtool words it ("name: line");
// line alone for an empty name.
inline std::string Named(const std::string& name, const std::string& line)
{
    return name.empty() ? line : name + ": " + line;
}

// A MadeFile that failed for error.
inline MadeFile Failed(std::string error)
{
    MadeFile made;
    made.error = std::move(error);
    return made;
}
