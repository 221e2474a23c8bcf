// Builds the sampler's four instruments out of a General MIDI sound font: each output file
// holds one preset of the source, at bank 0 and the program the application asks for.
//
//   plim-make-soundfonts <source.sf2> <output folder>

#include "SoundFont.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Adjustment {
    uint16_t oper;
    int16_t amount; // added to the preset's own value (preset generators are offsets)
};

struct Recipe {
    const char *fileName;
    const char *presetName;
    uint16_t sourceProgram; // in bank 0 of the General MIDI source
    uint16_t program;       // in the output
    std::vector<Adjustment> adjustments;
};

// What each instrument is made of. The felt piano is the grand with its brightness taken off:
// a filter two octaves lower, a little quieter and a shorter release, like hammers under felt.
const std::vector<Recipe> recipes = {
    {"Piano.sf2", "Piano", 0, 0, {}},
    {"Felt Piano.sf2", "Felt Piano", 0, 1,
     {{SoundFont::genInitialFilterFc, -3600}, {SoundFont::genInitialAttenuation, 170},
      {SoundFont::genReleaseVolEnv, -1200}}},
    {"Rhodes.sf2", "Rhodes", 4, 0, {}},
    {"Synth Pad.sf2", "Synth Pad", 89, 0, {}},
};

void adjust(SoundFont::Preset &preset, const std::vector<Adjustment> &adjustments)
{
    for (SoundFont::Zone &zone : preset.zones) {
        auto instrument = std::find_if(zone.generators.begin(), zone.generators.end(),
                                       [](const auto &g) { return g.oper == SoundFont::genInstrument; });
        if (instrument == zone.generators.end())
            continue; // the global zone
        for (const Adjustment &a : adjustments) {
            auto existing = std::find_if(zone.generators.begin(), zone.generators.end(),
                                         [&](const auto &g) { return g.oper == a.oper; });
            if (existing != zone.generators.end()) {
                existing->amount = uint16_t(int16_t(existing->amount) + a.amount);
            } else {
                instrument = zone.generators.insert(instrument, {a.oper, uint16_t(a.amount)}) + 1;
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <source.sf2> <output folder>\n", argv[0]);
        return 2;
    }
    std::string error;
    const SoundFont source = SoundFont::read(argv[1], error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::filesystem::path folder(argv[2]);
    std::filesystem::create_directories(folder);
    for (const Recipe &recipe : recipes) {
        const SoundFont::Preset *preset = source.findPreset(0, recipe.sourceProgram);
        if (!preset) {
            std::fprintf(stderr, "%s has no preset 0:%u\n", argv[1], recipe.sourceProgram);
            return 1;
        }
        SoundFont out = source.extract(*preset, recipe.program, recipe.presetName);
        adjust(out.presets.front(), recipe.adjustments);
        if (!out.write((folder / recipe.fileName).string(), error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
