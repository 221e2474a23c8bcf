#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An SF2 sound font held in memory: the preset, instrument and sample tables and the 16-bit
// sample data. Enough to read a General MIDI bank, cut one preset out of it and write it as a
// sound font of its own.
struct SoundFont {
    struct Generator {
        uint16_t oper = 0;
        uint16_t amount = 0; // a signed, unsigned or (lo, hi) range value, as the operator says
    };
    struct Modulator {
        uint16_t source = 0, destination = 0;
        int16_t amount = 0;
        uint16_t amountSource = 0, transform = 0;
    };
    struct Zone {
        std::vector<Generator> generators;
        std::vector<Modulator> modulators;
    };
    struct Preset {
        std::string name;
        uint16_t program = 0, bank = 0;
        uint32_t library = 0, genre = 0, morphology = 0;
        std::vector<Zone> zones;
    };
    struct Instrument {
        std::string name;
        std::vector<Zone> zones;
    };
    struct Sample {
        std::string name;
        uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0, sampleRate = 0;
        uint8_t originalPitch = 60;
        int8_t pitchCorrection = 0;
        uint16_t link = 0, type = 1;
    };

    // Generator operators this tool cares about.
    static constexpr uint16_t genInitialFilterFc = 8;
    static constexpr uint16_t genInitialFilterQ = 9;
    static constexpr uint16_t genReverbSend = 16;
    static constexpr uint16_t genReleaseVolEnv = 38;
    static constexpr uint16_t genInstrument = 41;
    static constexpr uint16_t genInitialAttenuation = 48;
    static constexpr uint16_t genSampleId = 53;

    std::string name;
    std::vector<Preset> presets;
    std::vector<Instrument> instruments;
    std::vector<Sample> samples;
    std::vector<int16_t> sampleData;

    // Empty error on success.
    static SoundFont read(const std::string &path, std::string &error);
    bool write(const std::string &path, std::string &error) const;

    // A sound font holding only the given preset (as bank 0, the given program), with the
    // instruments and samples it uses.
    SoundFont extract(const Preset &preset, uint16_t program, const std::string &name) const;
    const Preset *findPreset(uint16_t bank, uint16_t program) const;
};
