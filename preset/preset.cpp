#include "preset/preset.h"

#include "instrument/instrument_parameters.h"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// The names a code parameter's settings go by, in code order, and the value
// each name reads as: the values the score gives them, in the middle of a
// code's band, or at 1 where only 1 reaches the top code.
struct NameSet {
    InstrumentParam parameters[2];   // the parameters named so; ParamCount where unused
    int32_t count;
    const char* names[4];
    float values[4];
};

constexpr NameSet NameSets[] = {
    {{ParamOsc1Waveform, ParamOsc2Waveform}, 4, {"sine", "triangle", "square", "saw"}, {0.1f, 0.45f, 0.8f, 1.0f}},
    {{ParamMixMode, ParamCount}, 4, {"add", "subtract", "multiply", "divide"}, {0.0f, 0.45f, 0.8f, 1.0f}},
    {{ParamNoiseMode, ParamCount}, 3, {"add", "blend", "multiply"}, {0.0f, 0.75f, 1.0f}},
    {{ParamFilterType, ParamCount}, 3, {"off", "lowpass", "highpass"}, {0.0f, 0.75f, 1.0f}},
};

constexpr const NameSet* NamesOf(const ParameterInfo& info)
{
    for (const NameSet& set : NameSets)
        for (const InstrumentParam parameter : set.parameters)
            if (parameter == info.index)
                return &set;
    return nullptr;
}

// A three-way code has four names, a two-way code three.
constexpr bool EveryCodeNamed()
{
    for (const ParameterInfo& info : InstrumentParameters) {
        const bool threeWay = info.kind == ParameterKind::ThreeWay;
        if (!threeWay && info.kind != ParameterKind::TwoWay)
            continue;
        const NameSet* set = NamesOf(info);
        if (set == nullptr || set->count != (threeWay ? 4 : 3))
            return false;
    }
    for (const NameSet& set : NameSets)
        for (const InstrumentParam parameter : set.parameters)
            if (parameter != ParamCount && InstrumentParameters[parameter].kind != ParameterKind::ThreeWay &&
                InstrumentParameters[parameter].kind != ParameterKind::TwoWay)
                return false;
    return true;
}
static_assert(EveryCodeNamed(), "every code parameter's settings have their names, and only theirs");

constexpr int32_t LowestOctave = -1;
constexpr int32_t HighestOctave = 9;

// The middle of the octave's band, as the score writes it; the ends are
// reached only at exactly 0 and 1.
float OctaveValue(int32_t octave)
{
    if (octave <= LowestOctave)
        return 0.0f;
    if (octave >= HighestOctave)
        return 1.0f;
    return static_cast<float>((octave + 1) / 10.0 + 0.05);
}

enum class Form { Number, Octave, Names, Switch };

Form FormOf(const ParameterInfo& info)
{
    switch (info.kind) {
    case ParameterKind::OctaveCode: return Form::Octave;
    case ParameterKind::ThreeWay:
    case ParameterKind::TwoWay: return Form::Names;
    case ParameterKind::Switch: return Form::Switch;
    case ParameterKind::Direct:
    case ParameterKind::Linear: break;
    }
    return Form::Number;
}

// Conversions between float and double that give a subnormal float its
// value whether or not the thread flushes denormals (songtool and the player
// do): the stream may hold one, and a preset keeps it.
constexpr float SmallestNormal = 1.17549435e-38f;   // 2^-126

double Widened(float x)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &x, 4);
    if ((bits & 0x7f800000u) != 0)
        return x;
    const double magnitude = std::ldexp(static_cast<double>(bits & 0x007fffffu), -149);
    return (bits & 0x80000000u) != 0 ? -magnitude : magnitude;
}

float Narrowed(double v)
{
    if (!(std::fabs(v) < SmallestNormal))
        return static_cast<float>(v);
    // A subnormal (or zero) float: its significand, rounded to nearest even.
    const double steps = std::nearbyint(std::ldexp(std::fabs(v), 149));
    uint32_t bits = static_cast<uint32_t>(steps) | (std::signbit(v) ? 0x80000000u : 0u);
    float x = 0.0f;
    std::memcpy(&x, &bits, 4);
    return x;
}

// A number's setting in the table's unit: the line through (0, low) and
// (1, high), in double. A direct parameter's receiving unit maps it so; a
// 0 to 1 one is x itself.
double Setting(const ParameterInfo& info, float x)
{
    const double low = info.low;
    return low + Widened(x) * (static_cast<double>(info.high) - low);
}

// The value whose setting is v: the inverse line, rounded once to float and
// kept within [0, 1], which a bound written in fewer digits than its float
// may overshoot by a little.
float ValueOf(const ParameterInfo& info, double v)
{
    const double low = info.low;
    const double x = (v - low) / (static_cast<double>(info.high) - low);
    return Narrowed(x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x);
}

bool SameBits(float a, float b)
{
    uint32_t x = 0;
    uint32_t y = 0;
    std::memcpy(&x, &a, 4);
    std::memcpy(&y, &b, 4);
    return x == y;
}

// A double rounded to the given significant digits, in TOML's float syntax:
// positional up to 1e16 (750.0, not 7.5e+02), and always with a point or an
// exponent, so that it never reads as an integer.
std::string FloatText(double v, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", digits - 1, v);
    const char* e = std::strchr(text, 'e');
    const int exponent = e != nullptr ? std::atoi(e + 1) : 0;
    const int shown = exponent >= digits && exponent < 16 ? exponent + 1 : digits;
    std::snprintf(text, sizeof text, "%.*g", shown, std::strtod(text, nullptr));
    std::string out = text;
    if (out.find_first_of(".en") == std::string::npos)
        out += ".0";
    return out;
}

// The most significant digits a setting is written with; one that needs more
// to give its float back is kept with the float beside it.
constexpr int SettingDigits = 7;

// A setting's bounds as a preset writes them: the table's floats in
// SettingDigits digits, which may lie a little outside the floats.
double LowestSetting(const ParameterInfo& info)
{
    return std::strtod(FloatText(std::min(info.low, info.high), SettingDigits).c_str(), nullptr);
}

double HighestSetting(const ParameterInfo& info)
{
    return std::strtod(FloatText(std::max(info.low, info.high), SettingDigits).c_str(), nullptr);
}

bool InRange(const ParameterInfo& info, double v)
{
    return v >= LowestSetting(info) && v <= HighestSetting(info);
}

// The shortest text of a setting that reads back as x, if there is one
// within SettingDigits.
std::optional<std::string> ExactSettingText(const ParameterInfo& info, float x)
{
    const double v = Setting(info, x);
    for (int digits = 1; digits <= SettingDigits; ++digits) {
        const std::string text = FloatText(v, digits);
        const double read = std::strtod(text.c_str(), nullptr);
        if (InRange(info, read) && SameBits(ValueOf(info, read), x))
            return text;
    }
    return std::nullopt;
}

// The shortest text of x that reads back as x through a double.
std::string NormalisedText(float x)
{
    for (int digits = 1; digits < 17; ++digits) {
        const std::string text = FloatText(Widened(x), digits);
        if (SameBits(Narrowed(std::strtod(text.c_str(), nullptr)), x))
            return text;
    }
    return FloatText(Widened(x), 17);
}

std::string Quoted(const char* name)
{
    return std::string("\"") + name + "\"";
}

std::string RangeText(const ParameterInfo& info)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.*g to %.*g", SettingDigits, LowestSetting(info), SettingDigits,
                  HighestSetting(info));
    return text;
}

// What a key takes, for the comment beside it and the messages about it.
std::string Describe(const ParameterInfo& info)
{
    switch (FormOf(info)) {
    case Form::Octave:
        return "octave, -1 to 9; 4 as written";
    case Form::Switch:
        return "true or false";
    case Form::Names: {
        const NameSet* set = NamesOf(info);
        std::string out;
        for (int32_t i = 0; i < set->count; ++i)
            out += std::string(i == 0 ? "" : i + 1 == set->count ? " or " : ", ") + set->names[i];
        return out;
    }
    case Form::Number: break;
    }
    return std::string(info.unit) + ", " + RangeText(info);
}

// The friendly text of x, or nothing when x is not a value the friendly form
// reads as (a code off its name's value, a number needing more digits).
std::optional<std::string> FriendlyText(const ParameterInfo& info, float x)
{
    switch (FormOf(info)) {
    case Form::Number:
        return ExactSettingText(info, x);
    case Form::Octave: {
        const int32_t octave = info.code(x);
        if (octave >= LowestOctave && octave <= HighestOctave && SameBits(OctaveValue(octave), x))
            return std::to_string(octave);
        return std::nullopt;
    }
    case Form::Names: {
        const NameSet* set = NamesOf(info);
        const int32_t code = info.code(x);
        if (code >= 0 && code < set->count && SameBits(set->values[code], x))
            return Quoted(set->names[code]);
        return std::nullopt;
    }
    case Form::Switch:
        if (SameBits(x, 0.0f))
            return std::string("false");
        if (SameBits(x, 1.0f))
            return std::string("true");
        return std::nullopt;
    }
    return std::nullopt;
}

// What the setting of x is, shown beside its exact value.
std::string ShownSetting(const ParameterInfo& info, float x)
{
    switch (FormOf(info)) {
    case Form::Number:
        return FloatText(Setting(info, x), SettingDigits);
    case Form::Octave:
        return std::to_string(info.code(x));
    case Form::Names: {
        const NameSet* set = NamesOf(info);
        const int32_t code = info.code(x);
        return code >= 0 && code < set->count ? Quoted(set->names[code]) : std::to_string(code);
    }
    case Form::Switch:
        return info.code(x) != 0 ? "true" : "false";
    }
    return "";
}

// ---------------------------------------------------------------------------
// Reading

class Reader {
public:
    Reader(const std::string& fileName) : file(fileName) {}

    PresetRead read(std::string_view text)
    {
        PresetRead result;
        const toml::parse_result parsed = toml::parse(text, file);
        if (!parsed) {
            result.error = at(parsed.error().source().begin.line, std::string(parsed.error().description()));
            return result;
        }
        for (auto&& [key, node] : parsed.table()) {
            if (!readKey(key, node)) {
                result.error = message;
                return result;
            }
        }
        int32_t count = 0;
        for (int32_t i = 0; i < ParamCount; ++i)
            if (given[i])
                count = i + 1;
        for (int32_t i = 0; i < count; ++i)
            result.values.push_back(given[i] ? values[i] : InstrumentParameters[i].constructed);
        return result;
    }

private:
    std::string at(uint32_t line, const std::string& reason) const
    {
        std::string out = file + ":" + std::to_string(line) + ": " + reason;
        for (char& c : out)
            if (c == '\n' || c == '\r')
                c = ' ';
        return out;
    }

    bool fail(const toml::node& where, const std::string& reason)
    {
        message = at(where.source().begin.line, reason);
        return false;
    }

    static const char* KindName(const toml::node& node)
    {
        switch (node.type()) {
        case toml::node_type::string: return "a string";
        case toml::node_type::integer: return "an integer";
        case toml::node_type::floating_point: return "a number";
        case toml::node_type::boolean: return "true or false";
        case toml::node_type::array: return "an array";
        case toml::node_type::table: return "a table";
        default: return "a date or time";
        }
    }

    bool wrongKind(const ParameterInfo& info, const toml::node& node)
    {
        return fail(node, std::string(info.name) + ": expected " + Describe(info) + ", found " + KindName(node));
    }

    bool readKey(const toml::key& key, const toml::node& node)
    {
        const ParameterInfo* info = nullptr;
        for (const ParameterInfo& row : InstrumentParameters)
            if (key.str() == row.name)
                info = &row;
        if (info == nullptr) {
            message = at(key.source().begin.line, "unknown key '" + std::string(key.str()) + "'");
            return false;
        }
        float x = 0.0f;
        if (const toml::table* exact = node.as_table()) {
            if (!readExact(*info, *exact, x))
                return false;
        } else if (!readSetting(*info, node, x)) {
            return false;
        }
        values[info->index] = x;
        given[info->index] = true;
        return true;
    }

    // A number of the parameter's unit, read as a double.
    bool readNumber(const ParameterInfo& info, const toml::node& node, double& v)
    {
        if (const auto* f = node.as_floating_point())
            v = f->get();
        else if (const auto* n = node.as_integer())
            v = static_cast<double>(n->get());
        else
            return wrongKind(info, node);
        return true;
    }

    bool readSetting(const ParameterInfo& info, const toml::node& node, float& x)
    {
        switch (FormOf(info)) {
        case Form::Number: {
            double v = 0.0;
            if (!readNumber(info, node, v))
                return false;
            if (!InRange(info, v))
                return fail(node, std::string(info.name) + ": " + FloatText(v, 9) + " is out of range (" +
                                      Describe(info) + ")");
            x = ValueOf(info, v);
            return true;
        }
        case Form::Octave: {
            const auto* n = node.as_integer();
            if (n == nullptr)
                return wrongKind(info, node);
            if (n->get() < LowestOctave || n->get() > HighestOctave)
                return fail(node, std::string(info.name) + ": " + std::to_string(n->get()) +
                                      " is out of range (" + Describe(info) + ")");
            x = OctaveValue(static_cast<int32_t>(n->get()));
            return true;
        }
        case Form::Names: {
            const auto* s = node.as_string();
            if (s == nullptr)
                return wrongKind(info, node);
            const NameSet* set = NamesOf(info);
            for (int32_t i = 0; i < set->count; ++i) {
                if (s->get() == set->names[i]) {
                    x = set->values[i];
                    return true;
                }
            }
            return fail(node, std::string(info.name) + ": unknown name '" + s->get() + "' (" + Describe(info) + ")");
        }
        case Form::Switch: {
            const auto* b = node.as_boolean();
            if (b == nullptr)
                return wrongKind(info, node);
            x = b->get() ? 1.0f : 0.0f;
            return true;
        }
        }
        return false;
    }

    // { value = SETTING, normalised = X }: X is the row's value; the setting,
    // when given, must be the one X makes, so that an edit of one without the
    // other is not silently lost.
    bool readExact(const ParameterInfo& info, const toml::table& exact, float& x)
    {
        const toml::node* setting = nullptr;
        const toml::node* normalised = nullptr;
        for (auto&& [key, node] : exact) {
            if (key.str() == "value") {
                setting = &node;
            } else if (key.str() == "normalised") {
                normalised = &node;
            } else {
                message = at(key.source().begin.line, std::string(info.name) + ": unknown key '" +
                                                          std::string(key.str()) + "' (value or normalised)");
                return false;
            }
        }
        if (normalised == nullptr)
            return fail(exact, std::string(info.name) + ": a table needs normalised, the row's value");
        double raw = 0.0;
        if (const auto* f = normalised->as_floating_point())
            raw = f->get();
        else if (const auto* n = normalised->as_integer())
            raw = static_cast<double>(n->get());
        else
            return fail(*normalised, std::string(info.name) + ": normalised: expected a number from 0 to 1, found " +
                                         KindName(*normalised));
        if (!(raw >= 0.0 && raw <= 1.0))
            return fail(*normalised, std::string(info.name) + ": normalised " + FloatText(raw, 9) +
                                         " is out of range (0 to 1)");
        x = Narrowed(raw);
        if (setting == nullptr)
            return true;
        float fromSetting = 0.0f;
        if (!readSetting(info, *setting, fromSetting))
            return false;
        if (!sameSetting(info, *setting, x))
            return fail(*setting, std::string(info.name) + ": value " + ShownText(*setting) + " is not what normalised " +
                                      NormalisedText(x) + " gives (" + ShownSetting(info, x) +
                                      "); change or drop one of them");
        return true;
    }

    // Whether the setting given beside x is the one written for x.
    static bool sameSetting(const ParameterInfo& info, const toml::node& setting, float x)
    {
        if (FormOf(info) != Form::Number) {
            const std::string shown = ShownSetting(info, x);
            return shown == ShownText(setting);
        }
        double v = 0.0;
        if (const auto* f = setting.as_floating_point())
            v = f->get();
        else if (const auto* n = setting.as_integer())
            v = static_cast<double>(n->get());
        const std::string written = FloatText(Setting(info, x), SettingDigits);
        return std::strtod(written.c_str(), nullptr) == v;
    }

    // A setting as the writer shows it.
    static std::string ShownText(const toml::node& node)
    {
        if (const auto* s = node.as_string())
            return Quoted(s->get().c_str());
        if (const auto* b = node.as_boolean())
            return b->get() ? "true" : "false";
        if (const auto* n = node.as_integer())
            return std::to_string(n->get());
        if (const auto* f = node.as_floating_point())
            return FloatText(f->get(), 9);
        return "";
    }

    std::string file;
    std::string message;
    std::array<float, ParamCount> values{};
    std::array<bool, ParamCount> given{};
};

} // namespace

PresetRead ReadPreset(std::string_view text, const std::string& name)
{
    return Reader(name).read(text);
}

std::string WritePreset(const float* values, int32_t count, const std::string& heading)
{
    std::string out;
    if (!heading.empty()) {
        // One comment line, whatever the heading holds.
        std::string comment = heading;
        for (char& c : comment)
            if (c == '\n' || c == '\r')
                c = ' ';
        out += "# " + comment + "\n";
    }
    for (int32_t i = 0; i < std::min(count, static_cast<int32_t>(ParamCount)); ++i) {
        const ParameterInfo& info = InstrumentParameters[i];
        const float x = values[i];
        const std::optional<std::string> friendly = FriendlyText(info, x);
        std::string line = std::string(info.name) + " = ";
        if (friendly)
            line += *friendly;
        else
            line += "{ value = " + ShownSetting(info, x) + ", normalised = " + NormalisedText(x) + " }";
        const size_t column = 30;
        line += std::string(line.size() < column ? column - line.size() : 1, ' ') + "# " + Describe(info);
        out += line + "\n";
    }
    return out;
}

float PresetCodeValue(int32_t parameter, int32_t code)
{
    if (parameter < 0 || parameter >= ParamCount)
        return std::nanf("");
    const ParameterInfo& info = InstrumentParameters[parameter];
    switch (FormOf(info)) {
    case Form::Octave:
        return code >= LowestOctave && code <= HighestOctave ? OctaveValue(code) : std::nanf("");
    case Form::Names: {
        const NameSet* set = NamesOf(info);
        return code >= 0 && code < set->count ? set->values[code] : std::nanf("");
    }
    case Form::Switch:
        return code == 0 ? 0.0f : code == 1 ? 1.0f : std::nanf("");
    case Form::Number: break;
    }
    return std::nanf("");
}
