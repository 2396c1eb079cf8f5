#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

// Whether two streams hold the same floats, bit for bit (NaN payloads and
// negative zero included).
inline bool SameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), 4 * a.size()) == 0);
}

// Assembles song streams for tests, float by float, in stream order. The
// named helpers write one record each; counts and flags are written by the
// caller with add(), so a test reads like the stream it builds.
class StreamBuilder {
public:
    StreamBuilder& add(float value)
    {
        floats.push_back(value);
        return *this;
    }
    StreamBuilder& add(std::initializer_list<float> values)
    {
        floats.insert(floats.end(), values);
        return *this;
    }
    StreamBuilder& header(float tempo, float rowsPerBeat, float thirdTimingValue = 0.0f)
    {
        return add({tempo, rowsPerBeat, thirdTimingValue});
    }
    // Parameter count, then the values.
    StreamBuilder& instrument(const std::vector<float>& parameters)
    {
        add(static_cast<float>(parameters.size()));
        floats.insert(floats.end(), parameters.begin(), parameters.end());
        return *this;
    }
    StreamBuilder& trackWithoutRouting() { return add(0.0f); }
    // Routing flag, instrument number, then 14 map entries (missing ones 0).
    StreamBuilder& track(float instrumentNumber, std::initializer_list<float> map)
    {
        add({1.0f, instrumentNumber});
        floats.insert(floats.end(), map);
        for (size_t k = map.size(); k < 14; ++k)
            add(0.0f);
        return *this;
    }
    // Slot, interpolation flag, length, point count, then (row, value) pairs.
    StreamBuilder& curve(float slot, float interpolate, std::initializer_list<std::pair<float, float>> points,
                         float length = 16.0f)
    {
        add({slot, interpolate, length, static_cast<float>(points.size())});
        for (const auto& point : points)
            add({point.first, point.second});
        return *this;
    }
    // Five floats, or six when the effect is 0 or more.
    StreamBuilder& cell(float row, float note, float instrument, float velocity = -1.0f, float effect = -1.0f,
                        float effectParam = 0.0f)
    {
        add({row, note, instrument, velocity, effect});
        if (effect >= 0.0f)
            add(effectParam);
        return *this;
    }

    const float* data() const { return floats.data(); }
    uint32_t size() const { return static_cast<uint32_t>(floats.size()); }

    std::vector<float> floats;
};
