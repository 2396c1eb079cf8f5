#pragma once

// Two small songs for the player tests, in the song stream format: two
// instruments (a plucked bass and a lead with noise, a pitch blip and the
// equaliser), two routed and unrouted tracks, two patterns of 16 rows with
// automation curves, velocities, an arpeggio and releases, at 120 beats per
// minute and 4 rows per beat. They differ only in the order list.

#define TEST_SONG_BODY \
    120, 4, 4, \
    2, \
    34, \
    0.6f, 0.4f, 1.0f, 0.5f, \
    0.4f, 0.3f, 0.8f, 0.5f, \
    0.0f, 0.0f, 0.0f, \
    0.0f, 0.005f, 0.25f, 0.5f, 0.08f, 0.0f, 0.45f, \
    0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 0.5f, \
    0.5f, 0.04f, 0.3f, \
    0.0f, \
    0.0f, 0.5f, 0.2f, 0.1f, 0.1f, \
    34, \
    0.5f, 0.5f, 0.5f, 0.5f, \
    0.3f, 0.6f, 0.0f, 0.5f, \
    0.0f, 0.05f, 0.0f, \
    0.0f, 0.01f, 0.3f, 0.4f, 0.3f, 0.0f, 0.4f, \
    0.0f, 0.0f, 0.05f, 0.5f, 0.0f, 0.5f, 0.52f, \
    0.5f, 0.2f, 0.2f, \
    0.0f, \
    0.6f, 0.25f, 0.2f, 0.12f, 0.1f, \
    2, \
    1, 0, 26, 27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, \
    0, \
    2, \
    16, \
    1, 1, \
    0, 1, 16, 2, 0, 0.02f, 15, 0.15f, \
    5, \
    0, 33, 0, -1, -1, \
    4, 33, 0, -1, -1, \
    8, 36, 0, 100, -1, \
    12, 31, 0, -1, -1, \
    14, -2, -1, -1, -1, \
    0, \
    5, \
    0, 57, 1, 100, -1, \
    4, 60, 1, -1, -1, \
    8, 64, 1, 80, 0, 0x37, \
    12, -1, -1, 48, -1, \
    15, -2, -1, -1, -1, \
    16, \
    1, 1, \
    1, 0, 16, 2, 0, 0.2f, 8, 0.6f, \
    4, \
    0, 29, 0, -1, -1, \
    6, 29, 0, 90, -1, \
    8, 36, 0, -1, -1, \
    12, 31, 0, -1, -1, \
    1, 0, \
    4, \
    0, 65, 1, 110, -1, \
    6, 64, 1, -1, -1, \
    8, 62, 1, -1, -1, \
    12, 60, 1, 90, -1, \

// One pattern: two seconds, shorter than the output's four-second ring.
const float ShortTestSong[] = {TEST_SONG_BODY 1, 0};

// Three patterns: six seconds, longer than the ring.
const float LongTestSong[] = {TEST_SONG_BODY 3, 0, 1, 0};

#undef TEST_SONG_BODY
