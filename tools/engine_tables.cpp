// engine_tables: writes song/engine_tables.py, the engine's figures and the
// instrument parameter table as the score reads them, so that the score
// copies no map by hand. With --check FILE it writes nothing and exits 1 when
// FILE is not what it would write.

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "base/engine_constants.h"
#include "instrument/instrument_parameters.h"

namespace {

// The shortest decimal that reads back as the same float, so that Python
// reads 0.1f as 0.1 and the score's arithmetic sees the figures as written.
std::string Decimal(float value)
{
    char text[64];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    std::string out(text, end.ptr);
    if (out.find('.') == std::string::npos)
        out += ".0";
    return out;
}

std::string Module()
{
    std::string out =
        "# Written by tools/engine_tables from base/engine_constants.h and\n"
        "# instrument/instrument_parameters.h: do not edit. To write it again:\n"
        "#     build/release/tools/engine_tables > song/engine_tables.py\n"
        "\"\"\"The engine's figures and the instrument parameter table, for the score.\"\"\"\n"
        "\n"
        "SAMPLE_RATE = " + std::to_string(SampleRate) + "\n"
        "\n"
        "# index, name, kind, low, high, unit. A value x maps onto the line through\n"
        "# (0, low) and (1, high); the code kinds truncate it toward zero, a switch\n"
        "# is on above 0.5, and a direct value is handed on as it is.\n"
        "PARAMETERS = (\n";
    for (const ParameterInfo& p : InstrumentParameters) {
        out += "    (" + std::to_string(p.index) + ", \"" + p.name + "\", \"" + ParameterKindName(p.kind) + "\", " +
               Decimal(p.low) + ", " + Decimal(p.high) + ", \"" + p.unit + "\"),\n";
    }
    return out + ")\n";
}

} // namespace

int main(int argc, char** argv)
{
    const std::string module = Module();
    if (argc == 1) {
        std::fputs(module.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 3 && std::string(argv[1]) == "--check") {
        std::ifstream in(argv[2], std::ios::binary);
        const std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (committed == module)
            return 0;
        std::fprintf(stderr, "engine_tables: %s is not what the parameter table gives; write it again with "
                             "engine_tables > %s\n", argv[2], argv[2]);
        return 1;
    }
    std::fputs("usage: engine_tables [--check FILE]\n", stderr);
    return 2;
}
