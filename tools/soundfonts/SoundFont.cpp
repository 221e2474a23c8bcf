/*
 * Parses an SF2 file into plain tables, cuts one preset out of them and serialises the result
 * again. Reading walks the RIFF chunks, then turns the index ranges that link presets, zones,
 * generators and modulators into nested vectors. Extraction copies a preset with the instruments
 * and samples it reaches, renumbering the references as it goes. Writing flattens the nested
 * vectors back into running indices, so the counting order there must match the order in which
 * zones are emitted. Callers read first, find a preset in that same font, extract it and then
 * write the new font.
 */
#include "SoundFont.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

namespace {

// Assembling the value from bytes gives little-endian reading on any host and needs no alignment
// of the pointer.
uint16_t u16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
// The top byte is widened before its shift because a byte of 0x80 or more moved up 24 places does
// not fit a signed int.
uint32_t u32(const uint8_t *p) { return uint32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24)); }

// Reads a 20-byte name field, which may fill all 20 bytes with no terminator, so the length is
// bounded as well as ended by a zero.
std::string fixedName(const uint8_t *p)
{
    size_t n = 0;
    while (n < 20 && p[n])
        ++n;
    return std::string(reinterpret_cast<const char *>(p), n);
}

// A view into the loaded file, not a copy: data is valid just as long as the file buffer in read()
// lives.
struct Chunk {
    std::string id;
    const uint8_t *data = nullptr;
    uint32_t size = 0;
};

// The sub-chunks of a LIST body (after its type).
std::vector<Chunk> subChunks(const uint8_t *data, uint32_t size)
{
    std::vector<Chunk> chunks;
    uint32_t offset = 0;
    // Stops when fewer than 8 bytes remain, too few for an id and a size.
    while (offset + 8 <= size) {
        Chunk chunk{std::string(reinterpret_cast<const char *>(data + offset), 4), data + offset + 8,
                    u32(data + offset + 4)};
        // A chunk that claims more than its parent holds ends the walk; the chunks found before it
        // are still returned.
        if (offset + 8 + chunk.size > size)
            break;
        chunks.push_back(chunk);
        // Chunks start on even offsets, and the pad byte is not part of the stored size. A body of
        // 3 bytes advances by 8 + 3 + 1 = 12.
        offset += 8 + chunk.size + (chunk.size & 1);
    }
    return chunks;
}

// Builds the file in memory so that chunk sizes can be filled in once their bodies are known.
// Chunks nest, and an inner one must be ended before the one around it.
class Writer {
public:
    void bytes(const void *p, size_t n) { out.insert(out.end(), (const uint8_t *)p, (const uint8_t *)p + n); }
    void w16(uint16_t v) { uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)}; bytes(b, 2); }
    void w32(uint32_t v) { uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; bytes(b, 4); }
    void id(const char *fourcc) { bytes(fourcc, 4); }
    void name(const std::string &s)
    {
        char b[20] = {};
        // Copies at most 19 characters into the zeroed field, so a longer name is cut and a
        // terminating zero remains.
        std::memcpy(b, s.data(), std::min<size_t>(s.size(), 19));
        bytes(b, 20);
    }
    // Starts a chunk; returns where its size goes.
    size_t begin(const char *fourcc)
    {
        id(fourcc);
        const size_t at = out.size();
        w32(0);
        return at;
    }
    // Takes the position returned by begin() and patches the size there. The 4 subtracted is the
    // size field itself.
    void end(size_t at)
    {
        const uint32_t size = uint32_t(out.size() - at - 4);
        // The size was taken before this pad byte, so the chunk's own size leaves it out, while an
        // enclosing chunk, ended later, counts it.
        if (size & 1)
            out.push_back(0);
        for (int i = 0; i < 4; ++i)
            out[at + size_t(i)] = uint8_t(size >> (8 * i));
    }
    std::vector<uint8_t> out;
};

// Writes the bag, modulator and generator chunks for one level, preset or instrument. The three
// loops must visit the zones in the same order, since a bag holds nothing but the start indices of
// its zone. Zones with 2 and 3 generators give bags starting at 0 and 2, then a closing one at 5.
void writeZones(Writer &w, const char *bagId, const char *modId, const char *genId,
                const std::vector<const SoundFont::Zone *> &zones)
{
    size_t at = w.begin(bagId);
    uint16_t gen = 0, mod = 0;
    for (const auto *zone : zones) {
        w.w16(gen);
        w.w16(mod);
        gen = uint16_t(gen + zone->generators.size());
        mod = uint16_t(mod + zone->modulators.size());
    }
    // The closing bag holds the totals, which is where a reader finds the end of the last zone.
    w.w16(gen);
    w.w16(mod);
    w.end(at);
    at = w.begin(modId);
    for (const auto *zone : zones)
        for (const auto &m : zone->modulators) {
            w.w16(m.source);
            w.w16(m.destination);
            w.w16(uint16_t(m.amount));
            w.w16(m.amountSource);
            w.w16(m.transform);
        }
    // A zeroed closing record of five words, the size of one modulator; the generator list below
    // closes with a 4-byte one.
    for (int i = 0; i < 5; ++i)
        w.w16(0);
    w.end(at);
    at = w.begin(genId);
    for (const auto *zone : zones)
        for (const auto &g : zone->generators) {
            w.w16(g.oper);
            w.w16(g.amount);
        }
    w.w32(0);
    w.end(at);
}

} // namespace

// Assigns error just on failure and never clears it, so the caller must pass an empty string to
// tell success from failure. On failure the returned font may be empty or partly filled.
SoundFont SoundFont::read(const std::string &path, std::string &error)
{
    SoundFont font;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The length test comes first so both comparisons stay inside the buffer. A file that cannot
    // be opened leaves the buffer empty and ends up here too.
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "sfbk", 4) != 0) {
        error = "not a sound font: " + path;
        return font;
    }
    // The stored size is capped to what was really loaded, so a truncated file is not read past
    // its end.
    const uint32_t riffSize = std::min<uint32_t>(u32(file.data() + 4), uint32_t(file.size() - 8));
    std::map<std::string, Chunk> pdta;
    for (const Chunk &list : subChunks(file.data() + 12, riffSize - 4)) {
        if (list.id != "LIST" || list.size < 4)
            continue;
        const std::string type(reinterpret_cast<const char *>(list.data), 4);
        for (const Chunk &chunk : subChunks(list.data + 4, list.size - 4)) {
            if (type == "INFO" && chunk.id == "INAM")
                font.name = std::string(reinterpret_cast<const char *>(chunk.data), strnlen((const char *)chunk.data, chunk.size));
            else if (type == "sdta" && chunk.id == "smpl") {
                font.sampleData.resize(chunk.size / 2);
                for (size_t i = 0; i < font.sampleData.size(); ++i)
                    font.sampleData[i] = int16_t(u16(chunk.data + 2 * i));
            } else if (type == "pdta")
                pdta[chunk.id] = chunk;
        }
    }
    for (const char *id : {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"})
        if (!pdta.count(id)) {
            error = std::string("sound font without ") + id + ": " + path;
            return font;
        }
    auto readGenerators = [](const Chunk &c) {
        std::vector<Generator> all(c.size / 4);
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = {u16(c.data + 4 * i), u16(c.data + 4 * i + 2)};
        return all;
    };
    auto readModulators = [](const Chunk &c) {
        std::vector<Modulator> all(c.size / 10);
        for (size_t i = 0; i < all.size(); ++i) {
            const uint8_t *p = c.data + 10 * i;
            all[i] = {u16(p), u16(p + 2), int16_t(u16(p + 4)), u16(p + 6), u16(p + 8)};
        }
        return all;
    };
    // Builds the zones for bags first up to, but not including, last. A zone's lists end where the
    // next bag's begin, so the loop also requires bag b + 1 to be present: a 12-byte chunk has
    // three bags and yields at most two zones.
    auto readZones = [](const Chunk &bags, const std::vector<Generator> &gens, const std::vector<Modulator> &mods,
                        size_t first, size_t last) {
        std::vector<Zone> zones;
        for (size_t b = first; b < last && (b + 1) * 4 + 4 <= bags.size; ++b) {
            const uint8_t *p = bags.data + 4 * b;
            Zone zone;
            for (size_t g = u16(p); g < u16(p + 4) && g < gens.size(); ++g)
                zone.generators.push_back(gens[g]);
            for (size_t m = u16(p + 2); m < u16(p + 6) && m < mods.size(); ++m)
                zone.modulators.push_back(mods[m]);
            zones.push_back(zone);
        }
        return zones;
    };
    const auto pgens = readGenerators(pdta["pgen"]), igens = readGenerators(pdta["igen"]);
    const auto pmods = readModulators(pdta["pmod"]), imods = readModulators(pdta["imod"]);
    const Chunk &phdr = pdta["phdr"];
    // The last record is a terminator and makes no preset, but its bag index closes the zone range
    // of the preset before it. That is why reading at p + 38 + 24 stays within the chunk.
    for (size_t i = 0; i + 1 < phdr.size / 38; ++i) {
        const uint8_t *p = phdr.data + 38 * i;
        Preset preset{fixedName(p), u16(p + 20), u16(p + 22), u32(p + 26), u32(p + 30), u32(p + 34), {}};
        preset.zones = readZones(pdta["pbag"], pgens, pmods, u16(p + 24), u16(p + 38 + 24));
        font.presets.push_back(preset);
    }
    const Chunk &inst = pdta["inst"];
    for (size_t i = 0; i + 1 < inst.size / 22; ++i) {
        const uint8_t *p = inst.data + 22 * i;
        font.instruments.push_back({fixedName(p), readZones(pdta["ibag"], igens, imods, u16(p + 20), u16(p + 22 + 20))});
    }
    const Chunk &shdr = pdta["shdr"];
    for (size_t i = 0; i + 1 < shdr.size / 46; ++i) {
        const uint8_t *p = shdr.data + 46 * i;
        font.samples.push_back({fixedName(p), u32(p + 20), u32(p + 24), u32(p + 28), u32(p + 32), u32(p + 36),
                                p[40], int8_t(p[41]), u16(p + 42), u16(p + 44)});
    }
    return font;
}

// Returns the first match or null. The pointer refers into presets, so it is valid until that
// vector changes or the font is destroyed.
const SoundFont::Preset *SoundFont::findPreset(uint16_t bank, uint16_t program) const
{
    for (const Preset &preset : presets)
        if (preset.bank == bank && preset.program == program)
            return &preset;
    return nullptr;
}

// The preset must come from this font, since its instrument numbers are looked up in this font's
// tables. The source stays unchanged; the renumbering is done on copies.
SoundFont SoundFont::extract(const Preset &preset, uint16_t program, const std::string &newName) const
{
    SoundFont out;
    out.name = newName;
    std::map<uint16_t, uint16_t> instrumentMap, sampleMap;
    std::vector<uint16_t> sampleOrder;
    // Gives a source sample its number in the new font, in order of first use. The lambda receives
    // itself as a parameter because it cannot otherwise call itself.
    auto addSample = [&](uint16_t index, auto &&self) -> uint16_t {
        if (auto it = sampleMap.find(index); it != sampleMap.end())
            return it->second;
        const uint16_t mapped = uint16_t(sampleOrder.size());
        // Recorded before following the link, or two halves that point at each other would recurse
        // forever. If 10 and 11 are linked and 10 comes first, 10 becomes 0, 11 becomes 1, and the
        // link back to 10 finds 0.
        sampleMap[index] = mapped;
        sampleOrder.push_back(index);
        const Sample &s = samples.at(index);
        if ((s.type & 0x6) && s.link < samples.size()) // stereo halves travel together
            self(s.link, self);
        return mapped;
    };
    Preset copy = preset;
    copy.bank = 0;
    copy.program = program;
    copy.name = newName;
    for (Zone &zone : copy.zones)
        for (Generator &g : zone.generators)
            if (g.oper == genInstrument && g.amount < instruments.size()) {
                const uint16_t source = g.amount;
                // An instrument used by several zones is copied once, and later zones reuse its
                // new number.
                if (!instrumentMap.count(source)) {
                    const uint16_t mapped = uint16_t(out.instruments.size());
                    instrumentMap[source] = mapped;
                    Instrument instrument = instruments[source];
                    for (Zone &iz : instrument.zones)
                        for (Generator &ig : iz.generators)
                            if (ig.oper == genSampleId && ig.amount < samples.size())
                                ig.amount = addSample(ig.amount, addSample);
                    out.instruments.push_back(instrument);
                }
                g.amount = instrumentMap[source];
            }
    out.presets.push_back(copy);
    // Each sample's points, followed by the 46 zero points the format asks for.
    for (uint16_t source : sampleOrder) {
        Sample s = samples[source];
        const uint32_t start = uint32_t(out.sampleData.size());
        // The end is limited to the sample data actually present, so a header pointing beyond it
        // gives a shorter sample.
        const uint32_t end = std::min<uint32_t>(s.end, uint32_t(sampleData.size()));
        out.sampleData.insert(out.sampleData.end(), sampleData.begin() + s.start, sampleData.begin() + end);
        out.sampleData.insert(out.sampleData.end(), 46, 0);
        // Positions are absolute in the shared data, so they shift by the same distance as the
        // points. With start 1000, loop start 1200 and a new start of 500, the loop starts at 700.
        // The old start is needed in all three sums, so it is replaced last.
        s.loopStart = s.loopStart - s.start + start;
        s.loopEnd = s.loopEnd - s.start + start;
        s.end = end - s.start + start;
        s.start = start;
        out.samples.push_back(s);
    }
    // Links can be translated in a pass of their own because sampleMap is complete by now. A
    // partner that was not copied becomes 0.
    for (Sample &s : out.samples)
        if (s.type & 0x6) {
            auto it = sampleMap.find(s.link);
            s.link = it == sampleMap.end() ? 0 : it->second;
        }
    return out;
}

bool SoundFont::write(const std::string &path, std::string &error) const
{
    Writer w;
    w.id("RIFF");
    // Marks the size field by hand, since the form type follows it directly; end() later patches
    // it like that of any other chunk.
    const size_t riff = w.out.size();
    w.w32(0);
    w.id("sfbk");

    size_t list = w.begin("LIST");
    w.id("INFO");
    size_t at = w.begin("ifil");
    w.w16(2);
    w.w16(1);
    w.end(at);
    at = w.begin("isng");
    w.bytes("EMU8000\0", 8);
    w.end(at);
    at = w.begin("INAM");
    // Zero-terminated and, as readers insist, of an even length.
    w.bytes(name.c_str(), name.size() + 1);
    if ((name.size() + 1) % 2)
        w.bytes("", 1);
    w.end(at);
    w.end(list);

    list = w.begin("LIST");
    w.id("sdta");
    at = w.begin("smpl");
    for (int16_t s : sampleData)
        w.w16(uint16_t(s));
    w.end(at);
    w.end(list);

    list = w.begin("LIST");
    w.id("pdta");
    at = w.begin("phdr");
    // Running count of zones, giving each preset its first bag. Presets with 3 and 2 zones store 0
    // and 3, and the closing record stores 5.
    uint16_t bag = 0;
    for (const Preset &p : presets) {
        w.name(p.name);
        w.w16(p.program);
        w.w16(p.bank);
        w.w16(bag);
        w.w32(p.library);
        w.w32(p.genre);
        w.w32(p.morphology);
        bag = uint16_t(bag + p.zones.size());
    }
    w.name("EOP");
    w.w16(0);
    w.w16(0);
    w.w16(bag);
    w.w32(0);
    w.w32(0);
    w.w32(0);
    w.end(at);
    // Flattened in the same preset and zone order as the counts above, which keeps the stored bag
    // indices true. The pointers refer to this font's own zones, so nothing is copied.
    std::vector<const Zone *> zones;
    for (const Preset &p : presets)
        for (const Zone &z : p.zones)
            zones.push_back(&z);
    writeZones(w, "pbag", "pmod", "pgen", zones);

    at = w.begin("inst");
    // Instrument bags are numbered from 0 again, as they index a separate chunk.
    bag = 0;
    for (const Instrument &i : instruments) {
        w.name(i.name);
        w.w16(bag);
        bag = uint16_t(bag + i.zones.size());
    }
    w.name("EOI");
    w.w16(bag);
    w.end(at);
    zones.clear();
    for (const Instrument &i : instruments)
        for (const Zone &z : i.zones)
            zones.push_back(&z);
    writeZones(w, "ibag", "imod", "igen", zones);

    at = w.begin("shdr");
    for (const Sample &s : samples) {
        w.name(s.name);
        w.w32(s.start);
        w.w32(s.end);
        w.w32(s.loopStart);
        w.w32(s.loopEnd);
        w.w32(s.sampleRate);
        w.bytes(&s.originalPitch, 1);
        w.bytes(&s.pitchCorrection, 1);
        w.w16(s.link);
        w.w16(s.type);
    }
    w.name("EOS");
    // Together with the name and the three words below, this fills a closing record of 20 + 20 + 6
    // = 46 bytes, the same length as a real sample header.
    for (int i = 0; i < 5; ++i)
        w.w32(0);
    w.w16(0);
    w.w16(0);
    w.w16(0);
    w.end(at);
    w.end(list);
    w.end(riff);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(w.out.data()), std::streamsize(w.out.size()));
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
