#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The songs whose renders the goldens pin: the embedded song and a few short
// test songs built here, float by float, always the same. Between them the
// test songs play every waveform, every mix mode (Divide with and without its
// zero guard), every noise mode, each filter type, the waveshaper through its
// pole, the equaliser, and curves in every automation slot, both step and
// linear. golden_songs.cpp says which song covers what.
struct GoldenSong {
    std::string name;
    std::vector<float> stream;
};

std::vector<GoldenSong> GoldenSongs();
