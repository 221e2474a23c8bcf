/*
 * Fills a folder tree with small audio and MIDI files whose names and contents come from
 * fixed-seed random engines, and hands back its path. ensure returns a finished tree at once;
 * otherwise generate fills a sibling folder that is renamed into place at the end. FileBytes
 * prepares the possible file contents in memory first, so the inner loop just picks a name and a
 * format and writes ready bytes. Two Chooser streams drive it, one for structure and names, one
 * for formats and variants. Since each draw moves its stream on, the order and number of draws are
 * part of the result.
 */
#include "GeneratedLibrary.h"

#include "SilentAudio.h"
#include "WAVBytes.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <array>
#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GeneratedLibrary {
namespace {

// Bump when the libraries change shape, so that stale ones are not reused.
constexpr int generatorVersion = 1;

// These tables are drawn from by index, so adding, removing or reordering an entry changes the
// generated names and calls for a new generatorVersion. The texts are read as UTF-8 and end up in
// paths, so they must not contain a slash.
const char *const vendors[] = {"Analog Orchard", "Basement Tapes", "Cobalt Audio", "Driftwood Sound", "Echo Foundry",
                               "Fathom Labs", "Glasshouse", "Hollow Tree", "Iron Kettle", "Juniper Works",
                               "Kiln Sounds", "Low Tide Audio", "Marrow", "Night Shift Samples", "Ørsted Lab"};
const char *const styles[] = {"Deep", "Dusty", "Neon", "Lo-Fi", "Future", "Midnight", "Golden", "Analog", "Tape",
                              "Warehouse", "Sunset", "Urban", "Cosmic", "Raw", "Velvet", "Broken"};
const char *const genres[] = {"House", "Techno", "Trap", "Soul", "Garage", "Drill", "Jazz", "Ambient", "Disco",
                              "Breaks", "Dub", "Pop", "Drum & Bass", "Afrobeat", "R&B", "Phonk"};
const char *const editions[] = {"Essentials", "Vol. 2", "Toolkit", "Sessions", "Collection", "Kit", "Vol. 3", "Expansion"};
// Used in two ways: drawn at random for file names, and indexed by tempo position in makeTagged,
// which therefore needs the table to reach at least as far as the tempos it tags with a key.
const char *const keys[] = {"Am", "C", "F#m", "Eb", "G", "Dm", "Bbm", "E", "C#m", "Ab", "Gm", "D"};

// Decides more than the format: a Loop or MIDI name gets a tempo in every case, a OneShot name in
// about one of ten, and Loop also raises the share of WAVs with an "acid" chunk.
enum class Kind { OneShot, Loop, MIDI };

struct Category {
    // May hold at most one slash: generate creates one parent level before the folder itself, so a
    // deeper path would fail in mkdir.
    const char *folder;
    Kind kind;
    bool keyed; // melodic: names carry a key
    std::vector<const char *> instruments;
    std::vector<const char *> descriptors;
};

// Built on the first call and shared by reference afterwards. generate walks the entries in this
// order for each pack, and how much each one draws affects what follows, so reordering them
// changes the whole library.
const std::vector<Category> &categories()
{
    static const std::vector<Category> all = {
        {"Drums/Kicks", Kind::OneShot, false, {"Kick"}, {"808", "Punchy", "Dry", "Sub", "Room", "Tight", "Boom", "Acoustic", "Distorted"}},
        {"Drums/Snares", Kind::OneShot, false, {"Snare", "Rim"}, {"Tight", "Crack", "Room", "Vinyl", "Layered", "Brushed"}},
        {"Drums/Hats", Kind::OneShot, false, {"Hat", "Hihat"}, {"Closed", "Open", "Pedal", "Shuffled", "Crispy"}},
        {"Drums/Claps", Kind::OneShot, false, {"Clap", "Snap"}, {"Wide", "Stacked", "Short", "Reverb"}},
        {"Drums/Percussion", Kind::OneShot, false, {"Perc", "Shaker", "Conga", "Tamb", "Cowbell"}, {"Dry", "Wet", "Hit", "Roll"}},
        {"Drums/Cymbals", Kind::OneShot, false, {"Crash", "Ride", "China"}, {"Bright", "Dark", "Reversed"}},
        {"Loops/Drum Loops", Kind::Loop, false, {"Drum Loop", "Top Loop", "Perc Loop", "Groove"}, {"Full", "Sparse", "Swung", "Filtered"}},
        {"Loops/Melodic Loops", Kind::Loop, true, {"Synth Loop", "Keys Loop", "Guitar Loop", "Pad Loop"}, {"Warm", "Bright", "Chopped", "Lush"}},
        {"Loops/Bass Loops", Kind::Loop, true, {"Bass Loop", "Sub Loop", "Reese"}, {"Rolling", "Deep", "Gritty"}},
        {"One Shots/Bass", Kind::OneShot, true, {"Bass", "808"}, {"Sub", "Growl", "Pluck", "Long"}},
        {"One Shots/Synth", Kind::OneShot, true, {"Lead", "Stab", "Pluck", "Chord"}, {"Saw", "Square", "Glassy", "Detuned"}},
        {"One Shots/Keys", Kind::OneShot, true, {"Piano", "Rhodes", "Organ"}, {"Soft", "Hard", "Felt"}},
        {"One Shots/FX", Kind::OneShot, false, {"Riser", "Impact", "Sweep", "Noise"}, {"Long", "Short", "Reversed", "Tape"}},
        {"Vocals", Kind::Loop, true, {"Vox", "Vocal Chop", "Adlib"}, {"Dry", "Wet", "Pitched", "Breathy"}},
        {"MIDI/Chords", Kind::MIDI, true, {"Chords", "Progression"}, {"Emotional", "Jazzy", "Dark", "Uplifting"}},
        {"MIDI/Melodies", Kind::MIDI, true, {"Melody", "Hook", "Arp"}, {"Catchy", "Sad", "Bouncy"}},
    };
    return all;
}

// Deterministic choices: the raw output of a fixed-seed engine, never a distribution (their
// results differ between standard libraries).
class Chooser {
public:
    explicit Chooser(quint32 seed)
        : engine_(seed)
    {
    }
    // Gives 0 to n - 1 and moves the engine on by one step. n must not be zero. The remainder
    // favours low values very slightly, which does not matter here; repeatability does.
    quint32 below(quint32 n) { return quint32(engine_() % n); }
    // True for the draws 0 to p - 1, so percent(15) holds for 0 to 14. A step of the engine is
    // used up whatever the answer.
    bool percent(quint32 p) { return below(100) < p; }
    template <typename T, size_t N>
    const T &pick(const T (&items)[N]) { return items[below(quint32(N))]; }
    template <typename T>
    const T &pick(const std::vector<T> &items) { return items[below(quint32(items.size()))]; }

private:
    std::mt19937 engine_;
};

enum class Format { WAV, AcidWAV, MIDI, MP3, M4A, FLAC };

// Bytes of the kinds of file, made once per library.
class FileBytes {
public:
    // A plain library needs just the bare WAV, so the encoders and the temporary folder are
    // skipped and the other lists stay empty.
    explicit FileBytes(bool mixed)
    {
        using namespace WAVBytes;
        bareWAV_ = wav({fmt(88200), data(64)});
        if (!mixed)
            return;
        // The tempo also varies the second argument of acid between 57 and 68: 120 gives 57 + 0 =
        // 57, 124 gives 57 + 4 = 61. Different tempos can share a value, as 128 and 140 both give
        // 65.
        for (int bpm : tempos)
            acidWAVs_.push_back(wav({fmt(88200), data(64), acid(2, quint16(57 + bpm % 12), float(bpm))}));
        for (int bpm : tempos)
            midis_.push_back(midi(bpm));
        // The encoder and TagLib work on real files. The folder goes away when the constructor
        // ends, by which time the results have been read into memory.
        QTemporaryDir dir;
        makeTagged(dir, "mp3", "libmp3lame", "a.mp3", mp3s_, tagMP3);
        makeTagged(dir, "ipod", "aac", "a.m4a", m4as_, tagM4A);
        makeTagged(dir, "flac", "flac", "a.flac", flacs_, tagFLAC);
    }

    // The bytes of a file of the format; `variant` picks a tempo and key.
    const QByteArray &bytes(Format format, quint32 variant) const
    {
        // The explicit reference return type matters: without it the lambda would return a copy,
        // and bytes() a reference to a dead temporary. The empty check avoids a remainder by zero
        // and serves the bare WAV when a list could not be made, so the number of files still
        // comes out right.
        const auto of = [&](const std::vector<QByteArray> &list) -> const QByteArray & {
            return list.empty() ? bareWAV_ : list[variant % list.size()];
        };
        switch (format) {
        case Format::WAV: return bareWAV_;
        case Format::AcidWAV: return of(acidWAVs_);
        case Format::MIDI: return of(midis_);
        case Format::MP3: return of(mp3s_);
        case Format::M4A: return of(m4as_);
        case Format::FLAC: return of(flacs_);
        }
        return bareWAV_;
    }

private:
    // Shared by the acid, MIDI and tagged lists. Each entry adds one variant to each of them, and
    // its position selects the key in makeTagged.
    static constexpr std::array<int, 6> tempos = {90, 120, 124, 128, 140, 174};

    // Format 0, one track: the tempo, then four quarter notes.
    static QByteArray midi(int bpm)
    {
        // Microseconds per quarter note, in whole numbers: 120 bpm gives 60000000 / 120 = 500000,
        // while 174 bpm is cut down to 344827. The value is then appended as three bytes, highest
        // first.
        const quint32 perQuarter = quint32(60000000 / bpm);
        QByteArray events = QByteArray::fromHex("00ff5103");
        events += char(perQuarter >> 16) + QByteArray(1, char(perQuarter >> 8)) + QByteArray(1, char(perQuarter));
        for (int note = 0; note < 4; ++note)
            events += QByteArray::fromHex("00903c64") + QByteArray::fromHex("8360803c00");
        events += QByteArray::fromHex("00ff2f00");
        // The track length can be known only once all events are appended. It is written as four
        // bytes, highest first, whatever the byte order of the machine: 7 bytes of tempo, 4 × 9 of
        // notes and 4 at the end make 47.
        const quint32 size = quint32(events.size());
        const char length[4] = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
        return QByteArray::fromHex("4d546864000000060000000101e0") + "MTrk" + QByteArray(length, 4) + events;
    }

    static void tagMP3(const QByteArray &path, int bpm, const char *key)
    {
        TagLib::MPEG::File file(path.constData());
        // Passing true creates the tag when the encoded file has none, so the pointer can be used
        // directly. It belongs to the file object.
        auto *tag = file.ID3v2Tag(true);
        auto *tempo = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::UTF8);
        tempo->setText(TagLib::String(std::to_string(bpm)));
        // The tag takes ownership of the frame, so it must not be deleted here; the same goes for
        // the key frame below.
        tag->addFrame(tempo);
        if (key) {
            auto *initialKey = new TagLib::ID3v2::TextIdentificationFrame("TKEY", TagLib::String::UTF8);
            initialKey->setText(TagLib::String(key));
            tag->addFrame(initialKey);
        }
        file.save();
    }

    static void tagM4A(const QByteArray &path, int bpm, const char *key)
    {
        TagLib::MP4::File file(path.constData());
        // The tempo is stored as an integer item here, whereas the MP3 and FLAC variants store it
        // as text.
        file.tag()->setItem("tmpo", TagLib::MP4::Item(bpm));
        if (key)
            file.tag()->setItem("----:com.apple.iTunes:initialkey", TagLib::MP4::Item(TagLib::StringList(key)));
        file.save();
    }

    static void tagFLAC(const QByteArray &path, int bpm, const char *key)
    {
        TagLib::FLAC::File file(path.constData());
        file.xiphComment(true)->addField("BPM", TagLib::String(std::to_string(bpm)));
        if (key)
            file.xiphComment(true)->addField("INITIALKEY", key);
        file.save();
    }

    // One short encoded file, then copies of it: untagged, and tagged with each tempo, with
    // and without a key. Nothing when this FFmpeg lacks the encoder.
    template <typename Tag>
    static void makeTagged(const QTemporaryDir &dir, const char *muxer, const char *encoder, const char *name,
                           std::vector<QByteArray> &out, Tag tag)
    {
        const QString templatePath = dir.filePath(QString::fromLatin1(name));
        // A failed encode leaves the list empty, and bytes() then falls back to the bare WAV.
        if (!SilentAudio::write(templatePath, muxer, encoder, 0.1))
            return;
        QFile file(templatePath);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QByteArray plain = file.readAll();
        // The untagged copy comes first, so a full list has seven entries: this one and one for
        // each of the six tempos. Returning early further down leaves a shorter list, which still
        // works because bytes() takes the remainder by the actual size.
        out.push_back(plain);
        for (size_t i = 0; i < tempos.size(); ++i) {
            const QString copyPath = dir.filePath(QStringLiteral("tagged-") + QString::fromLatin1(name));
            QFile::remove(copyPath);
            QFile copy(copyPath);
            if (!copy.open(QIODevice::WriteOnly) || copy.write(plain) != plain.size())
                return;
            // Closing flushes the bytes to disk before the tagger opens the same path through its
            // own handle. The tagger's file object is gone when it returns, so the reopening below
            // reads the saved result.
            copy.close();
            // Every third tempo goes without a key: positions 2 and 5, which are 124 and 174.
            // Position 0 becomes 90 with "Am", position 3 becomes 128 with "Eb".
            tag(QFile::encodeName(copyPath), tempos[i], i % 3 == 2 ? nullptr : keys[i]);
            if (!copy.open(QIODevice::ReadOnly))
                return;
            out.push_back(copy.readAll());
        }
    }

    QByteArray bareWAV_;
    std::vector<QByteArray> acidWAVs_, midis_, mp3s_, m4as_, flacs_;
};

// Makes a single level, so the parent must exist. An existing path counts as success, which lets
// categories such as Drums/Kicks and Drums/Snares share their parent.
bool makeFolder(const QByteArray &path)
{
    return ::mkdir(path.constData(), 0755) == 0 || errno == EEXIST;
}

bool writeFile(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as failure. The result is kept until after close, so that the
    // descriptor is released either way and an error reported by close fails the file too.
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    return ::close(fd) == 0 && written;
}

// A file name in one of the spellings packs use; `number` keeps names in a folder distinct.
QString fileName(Chooser &choose, int spelling, const QString &packCode, const Category &category, int number,
                 Format format)
{
    // Spelling 1 puts the pack code first and joins with underscores, spelling 2 drops the zero
    // padding and uses "BPM" and ".WAV", and spelling 0 is the plain form with spaces. Number 7
    // can thus give "DT_Snare_Tight_07.wav", "Snare Tight 7.WAV" or "Snare Tight 07.wav".
    QStringList parts;
    if (spelling == 1)
        parts << packCode;
    parts << QString::fromUtf8(choose.pick(category.instruments));
    if (choose.percent(70))
        parts << QString::fromUtf8(choose.pick(category.descriptors));
    // The width is a minimum: 7 becomes "07", while 112 keeps its three digits.
    parts << QStringLiteral("%1").arg(number, spelling == 2 ? 1 : 2, 10, QLatin1Char('0'));
    // For loops and MIDI the left side already decides, so the percent draw is not made. The tempo
    // lies between 70 and 179 and is independent of the one stored inside the file.
    if (category.kind != Kind::OneShot || choose.percent(10)) {
        const int bpm = 70 + int(choose.below(110));
        parts << (spelling == 2 ? QStringLiteral("%1 BPM").arg(bpm) : QStringLiteral("%1bpm").arg(bpm));
    }
    if (category.keyed && choose.percent(80))
        parts << QString::fromUtf8(choose.pick(keys));
    QString name = parts.join(spelling == 1 ? u'_' : u' ');
    switch (format) {
    case Format::WAV:
    case Format::AcidWAV: return name + (spelling == 2 ? QStringLiteral(".WAV") : QStringLiteral(".wav"));
    case Format::MIDI: return name + QStringLiteral(".mid");
    case Format::MP3: return name + QStringLiteral(".mp3");
    case Format::M4A: return name + QStringLiteral(".m4a");
    case Format::FLAC: return name + QStringLiteral(".flac");
    }
    return name;
}

Format formatOf(Chooser &choose, const Category &category, bool mixed)
{
    if (!mixed)
        return Format::WAV;
    if (category.kind == Kind::MIDI)
        return Format::MIDI;
    // One roll is split into bands: 0 to 6 MP3, 7 to 11 M4A, 12 to 16 FLAC, and the remaining 83
    // of 100 WAV. With the second draw, about 66 of 100 loop files carry an "acid" chunk and about
    // 21 of 100 one-shots.
    const quint32 roll = choose.below(100);
    if (roll < 7)
        return Format::MP3;
    if (roll < 12)
        return Format::M4A;
    if (roll < 17)
        return Format::FLAC;
    // Loops mostly carry their tempo in an "acid" chunk, one-shots mostly do not.
    return choose.percent(category.kind == Kind::Loop ? 80 : 25) ? Format::AcidWAV : Format::WAV;
}

bool generate(const QString &root, qsizetype files, bool mixed)
{
    const FileBytes bytes(mixed);
    // Plain and mixed libraries of one size share their folders and names.
    Chooser choose(20240601);
    // Kept apart from the other engine because a mixed library makes more format draws than a
    // plain one. On a shared stream those extra draws would shift every later folder and name;
    // this way the names differ at most in their extension.
    Chooser formats(7);
    qsizetype written = 0;
    std::set<QString> usedPackNames;
    if (!makeFolder(QFile::encodeName(root)))
        return false;
    // Packs are added until the count is reached, so a pack may turn out empty or be cut off
    // midway. With zero files just the root is made, and that counts as success.
    for (int pack = 0; written < files; ++pack) {
        const char *vendor = choose.pick(vendors);
        const QString packName = QStringLiteral("%1 - %2 %3 %4")
                                     .arg(QString::fromUtf8(vendor), QString::fromUtf8(choose.pick(styles)),
                                          QString::fromUtf8(choose.pick(genres)), QString::fromUtf8(choose.pick(editions)));
        // Two packs of one name would share a folder: later ones get a number.
        QString packPath = root + u'/' + packName;
        // The set holds names without a number. The pack index does not repeat, so a third pack of
        // the same name gets a different suffix from the second.
        if (!usedPackNames.insert(packName).second)
            packPath += QStringLiteral(" %1").arg(pack);
        // The second letter follows the pack index and starts again after 26: for a vendor
        // beginning with D, pack 19 gives "DT" and pack 26 gives "DA".
        const QString packCode = QString(QChar::fromLatin1(vendor[0])) + QChar::fromLatin1(char('A' + pack % 26));
        const int spelling = int(choose.below(3));
        if (!makeFolder(QFile::encodeName(packPath)))
            return false;
        for (const Category &category : categories()) {
            if (written >= files)
                break;
            if (choose.percent(15))
                continue; // not every pack has every category
            const QString folder = packPath + u'/' + QString::fromUtf8(category.folder);
            const qsizetype slash = folder.lastIndexOf(u'/');
            // For "Drums/Kicks" the last slash lies beyond the pack path, so "Drums" is made
            // first. For "Vocals" it is the slash right after the pack path, and there is no
            // parent to make.
            if (slash > packPath.size() && !makeFolder(QFile::encodeName(folder.left(slash))))
                return false;
            if (!makeFolder(QFile::encodeName(folder)))
                return false;
            // Between 10 and 119 files, capped by what is left: with 100 wanted, 60 written and 83
            // drawn, 40 are made. The cap is what makes the total exact.
            const int count = int(std::min<qsizetype>(files - written, 10 + choose.below(110)));
            for (int i = 0; i < count; ++i) {
                const Format format = formatOf(formats, category, mixed);
                const QString name = fileName(choose, spelling, packCode, category, i + 1, format);
                if (!writeFile(QFile::encodeName(folder + u'/' + name), bytes.bytes(format, formats.below(64))))
                    return false;
            }
            written += count;
        }
    }
    return true;
}

} // namespace

// An unset variable and an empty one are treated alike. The folder need not exist yet, as ensure
// creates it.
QString defaultBase()
{
    const QByteArray base = qgetenv("PLIM_BENCH_LIBRARIES");
    return base.isEmpty() ? QDir::tempPath() + QStringLiteral("/plim-bench-libraries") : QString::fromLocal8Bit(base);
}

// The path encodes everything that shapes the content: 5000 mixed files give "mixed-5000-v1" below
// the base. A folder of that name is taken as complete without looking inside, so changes to the
// generator show up only under a new version.
QString ensure(const QString &base, qsizetype files, Content content)
{
    const bool mixed = content == Content::Mixed;
    const QString root = QStringLiteral("%1/%2-%3-v%4").arg(base, mixed ? QStringLiteral("mixed") : QStringLiteral("plain")).arg(files).arg(generatorVersion);
    if (QFileInfo(root).isDir())
        return root;
    // Written aside and renamed when complete, so that an interrupted run leaves no half library.
    const QString partial = root + QStringLiteral(".partial");
    // Leftovers have to go first, since makeFolder accepts existing folders and stale files would
    // be counted in addition to the new ones.
    QDir(partial).removeRecursively();
    // Creates missing parents too, which makeFolder does not. If this fails, the first makeFolder
    // in generate fails and the error comes out there.
    QDir().mkpath(base);
    std::fprintf(stderr, "Writing a library of %lld files to %s ...\n", qint64(files), qPrintable(root));
    // The rename runs only after a successful generate. Both names lie in the same parent folder,
    // so it moves no data, and the final name appears in one step.
    if (!generate(partial, files, mixed) || ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(root).constData()) != 0) {
        QDir(partial).removeRecursively();
        return {};
    }
    return root;
}

} // namespace GeneratedLibrary
