#pragma once

#include <cstdint>

// The model behind the compact song (song/compact_song.h): the chance that the
// next bit of the token bytes is a 1, from what came before, and the binary
// arithmetic coder that spends that chance's bits. The decoder and the encoder
// (compact_song_writer.cpp) run this one model, so they cannot drift apart;
// song/compact_song.py is the score's copy, held to it by a test.
//
// Integers only, and every shift of a negative number is arithmetic (as
// Python's are), so the same bytes come out on every platform and from the
// score.
//
// A stream's tokens are mostly records of five or six fields (a cell), so
// besides the last byte and the last two the model looks back five and six
// bytes (the same field of the cell before), with and without the last byte,
// and five and ten back (two cells before). A match model follows the last
// place where the last four bytes were seen: where it has one, the coder first
// codes whether the next byte is the one that followed there, which most are,
// and only otherwise its eight bits, each from the contexts' predictions
// weighed by a mixer (its weights chosen by the bit, and whether a match's
// byte was refused). Seven contexts and the byte-wide match keep a song's
// decoding within a few milliseconds.

namespace compact_song {

constexpr int Contexts = 7;
// The distances each context reads, as a mask: bit d - 1 for the byte d back.
constexpr uint16_t ContextDistances[Contexts] = {
    0x001, 0x003,          // the last byte, the last two
    0x010, 0x020,          // 5 back, 6 back
    0x011, 0x021, 0x210,   // 1 and 5 back, 1 and 6 back, 5 and 10 back
};
constexpr int TableBits = 16;        // counters per context: 2^TableBits
constexpr int HistoryBits = 16;      // bytes the match model looks back over
constexpr int MatchBits = 16;        // places the match model remembers
constexpr int MatchMinimum = 4;      // bytes that must agree before a match is followed
constexpr int MatchLengths = 16;     // the match's counters: by its length so far and the last byte
constexpr int Inputs = Contexts;     // the contexts' predictions
constexpr int WeightSets = 2 * 8;    // by whether the match's byte was refused, and the bit
constexpr uint32_t CountLimit = 60;  // a counter adapts no slower than 1 / (CountLimit + 1.5)
constexpr int32_t WeightLimit = 1 << 24;  // 256 in the weights' 16.16
constexpr int LearningShift = 9;     // the mixer's learning rate: 2^-LearningShift of error × input

// The logistic function: 4096 / (1 + e^(-d / 256)) for d in -2047 .. 2047,
// interpolated from 33 points.
inline int32_t Squash(int32_t d)
{
    static constexpr int16_t Points[33] = {1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
                                           310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
                                           3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};
    if (d > 2047)
        return 4095;
    if (d < -2047)
        return 0;
    const int32_t w = d & 127;
    const int32_t i = (d >> 7) + 16;
    return (Points[i] * (128 - w) + Points[i + 1] * w + 64) >> 7;
}

// Everything the model keeps, in one zero-filled block (base/allocation.h):
// a zero counter is an even chance, a zero place no match.
struct ModelState {
    uint32_t counters[Contexts << TableBits];
    uint32_t matchPlaces[1 << MatchBits];
    uint32_t matchCounters[MatchLengths << 8];
    int32_t weights[WeightSets * Inputs];
    int16_t stretch[4096];          // the inverse of Squash
    int32_t reciprocal[CountLimit + 1];
    uint8_t history[1 << HistoryBits];
};

class Model {
public:
    // The state must be zero-filled.
    explicit Model(ModelState& state) : s(state)
    {
        int32_t next = 0;
        for (int32_t d = -2047; d <= 2047; ++d) {
            const int32_t p = Squash(d);
            for (; next <= p; ++next)
                s.stretch[next] = static_cast<int16_t>(d);
        }
        for (; next < 4096; ++next)
            s.stretch[next] = 2047;
        for (uint32_t n = 0; n <= CountLimit; ++n)
            s.reciprocal[n] = static_cast<int32_t>(131072 / (2 * n + 3));
        for (int32_t& w : s.weights)
            w = 19661;   // 0.3
        startByte();
    }

    // The chance, in 1 .. 4095 of 4096, that the next bit is a 1.
    int32_t predict()
    {
        // Each context's counters for a half byte lie together, sixteen to a
        // group: one group for the high half, one for the low half after it.
        if (bitsDone == 0 || bitsDone == 4) {
            for (int k = 0; k < Contexts; ++k)
                groups[k] = (static_cast<uint32_t>(k) << TableBits) +
                            (((hashes[k] + node) * 0x9E3779B1u) >> (32 - TableBits + 4) << 4);
        }
        for (int k = 0; k < Contexts; ++k) {
            places[k] = groups[k] + half;
            inputs[k] = s.stretch[Chance(s.counters[places[k]]) >> 4];
        }
        weights = s.weights + (refused * 8 + bitsDone) * Inputs;
        int64_t dot = 0;
        for (int i = 0; i < Inputs; ++i)
            dot += static_cast<int64_t>(weights[i]) * inputs[i];
        int32_t d = static_cast<int32_t>(dot >> 16);
        d = d < -2047 ? -2047 : d > 2047 ? 2047 : d;
        chance = Squash(d);
        chance = chance < 1 ? 1 : chance > 4095 ? 4095 : chance;
        return chance;
    }

    // Learns the bit that came, after predict.
    void update(uint32_t bit)
    {
        const int32_t error = static_cast<int32_t>(bit << 12) - chance;
        // Held within ±256, far beyond any weight a song needs, so that no
        // input's run of errors overflows one.
        for (int i = 0; i < Inputs; ++i) {
            const int32_t w = weights[i] + ((inputs[i] * error) >> LearningShift);
            weights[i] = w < -WeightLimit ? -WeightLimit : w > WeightLimit ? WeightLimit : w;
        }
        for (int k = 0; k < Contexts; ++k)
            Learn(s.counters[places[k]], bit);
        node = node * 2 + bit;
        half = half * 2 + bit;
        if (++bitsDone == 4)
            half = 1;
        if (bitsDone == 8)
            endByte();
    }

    // Whether the match predicts the next byte, before its bits: the coder
    // then first codes whether it is that byte.
    bool matched() const { return matchLength > 0; }
    int32_t flagChance()
    {
        flagCounter = &s.matchCounters[MatchIndex() << 8 | Back(1)];
        const int32_t p = Chance(*flagCounter) >> 4;
        return p < 1 ? 1 : p > 4095 ? 4095 : p;
    }
    // Learns whether it was; when it was, the byte is done.
    void flag(uint32_t bit)
    {
        Learn(*flagCounter, bit);
        if (bit != 0) {
            node = predicted | 256u;
            endByte();
        } else {
            matchLength = 0;
            refused = 1;
        }
    }
    uint32_t predictedByte() const { return predicted; }

private:
    static int32_t Chance(uint32_t counter) { return static_cast<int32_t>((counter >> 16) ^ 0x8000u); }

    void Learn(uint32_t& counter, uint32_t bit) const
    {
        int32_t p = Chance(counter);
        uint32_t n = counter & 0xFFFFu;
        p += static_cast<int32_t>((static_cast<int64_t>(static_cast<int32_t>(bit << 16) - p) * s.reciprocal[n]) >> 16);
        if (n < CountLimit)
            ++n;
        counter = (static_cast<uint32_t>(p) ^ 0x8000u) << 16 | n;
    }

    uint32_t MatchIndex() const { return matchLength < MatchLengths ? matchLength : MatchLengths - 1; }

    uint8_t Back(uint32_t distance) const
    {
        return distance <= position ? s.history[(position - distance) & ((1u << HistoryBits) - 1)] : 0;
    }

    void endByte()
    {
        s.history[position & ((1u << HistoryBits) - 1)] = static_cast<uint8_t>(node);
        ++position;
        if (matchLength > 0) {
            ++matchLength;
            ++matchPointer;
        }
        refused = 0;
        startByte();
    }

    void startByte()
    {
        node = 1;
        half = 1;
        bitsDone = 0;
        for (int k = 0; k < Contexts; ++k) {
            uint32_t h = static_cast<uint32_t>(k + 1) * 0x2545F491u;
            for (uint32_t mask = ContextDistances[k]; mask != 0; mask &= mask - 1)
                h = (h + Back(static_cast<uint32_t>(__builtin_ctz(mask)) + 1) + 1) * 0x6F4F2A35u;
            hashes[k] = h;
        }
        if (position >= MatchMinimum) {
            uint32_t h = 0;
            for (uint32_t d = 1; d <= MatchMinimum; ++d)
                h = (h + Back(d) + 1) * 0x6F4F2A35u;
            uint32_t& place = s.matchPlaces[h >> (32 - MatchBits)];
            if (matchLength == 0 && place != 0 && position - place < (1u << HistoryBits)) {
                matchPointer = place;
                matchLength = 1;
            }
            place = position;
        }
        if (matchLength > 0)
            predicted = s.history[matchPointer & ((1u << HistoryBits) - 1)];
    }

    ModelState& s;
    uint32_t position = 0;       // bytes so far
    uint32_t node = 1;           // the bits of this byte so far, behind a leading 1
    uint32_t bitsDone = 0;
    uint32_t half = 1;           // the bits of this half byte so far, behind a leading 1
    uint32_t hashes[Contexts] = {};
    uint32_t groups[Contexts] = {};
    uint32_t places[Contexts] = {};
    int32_t inputs[Inputs] = {};
    int32_t* weights = nullptr;
    int32_t chance = 2048;
    uint32_t matchPointer = 0;   // where the byte the match predicts was
    uint32_t matchLength = 0;    // 0: no match
    uint32_t predicted = 0;      // the byte the match predicts
    uint32_t refused = 0;        // 1: the match predicted another byte than this one
    uint32_t* flagCounter = nullptr;
};

// Where the coder stands between 0 and 2^32: a bit narrows it to the part its
// chance gives, and whenever both ends agree in their top byte, that byte is
// out (written or read) and the range widens again. The encoder writes the
// four bytes of its low end last, so the decoder reads exactly what was written.
struct CoderRange {
    uint32_t low = 0;
    uint32_t high = 0xFFFFFFFFu;

    // The split point for a 1 with the chance (1 .. 4095 of 4096).
    uint32_t split(int32_t chance) const { return low + ((high - low) >> 12) * static_cast<uint32_t>(chance); }
    void narrow(uint32_t bit, uint32_t middle)
    {
        if (bit != 0)
            high = middle;
        else
            low = middle + 1;
    }
    bool settled() const { return ((low ^ high) & 0xFF000000u) == 0; }
    void shift()
    {
        low <<= 8;
        high = high << 8 | 255;
    }
};

} // namespace compact_song
