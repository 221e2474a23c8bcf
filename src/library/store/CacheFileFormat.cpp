#include "library/store/CacheFileFormat.h"

#include "library/index/IndexTokens.h"
#include "platform/Uuid.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace CacheFileFormat {
namespace {

// The writer's output: straight into the QByteArray that encode returns, so that a file of
// hundreds of megabytes is not copied once more at the end.
class ByteArrayStream {
public:
    using Ch = char;

    void Put(char c)
    {
        if (at_ == end_)
            grow();
        *at_++ = c;
    }
    void Flush() {}

    QByteArray take()
    {
        bytes_.truncate(at_ ? at_ - bytes_.data() : 0);
        at_ = end_ = nullptr;
        return std::move(bytes_);
    }

private:
    void grow()
    {
        const qsizetype used = at_ ? at_ - bytes_.data() : 0;
        bytes_.resize(std::max<qsizetype>(4096, 2 * bytes_.size())); // new bytes are left as they are
        at_ = bytes_.data() + used;
        end_ = bytes_.data() + bytes_.size();
    }

    QByteArray bytes_;
    char *at_ = nullptr;
    char *end_ = nullptr;
};

using JsonWriter = rapidjson::Writer<ByteArrayStream>;

// Strings are escaped by hand: the file writes "/" as "\/", which the library's writer never does.
class Emitter {
public:
    explicit Emitter(JsonWriter &writer)
        : writer_(writer)
    {
    }

    // Appends the quoted, escaped form of a UTF-8 string.
    static void appendQuoted(std::string &out, std::string_view utf8)
    {
        out.push_back('"');
        for (const char c : utf8) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static const char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out.push_back(hex[(c >> 4) & 0xF]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(c);
                }
            }
        }
        out.push_back('"');
    }

    void string(std::string_view utf8)
    {
        buffer_.clear();
        appendQuoted(buffer_, utf8);
        quoted(buffer_);
    }

    // A string already quoted and escaped by appendQuoted.
    void quoted(const std::string &text) { writer_.RawValue(text.data(), text.size(), rapidjson::kStringType); }

    void string(const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        string(std::string_view(utf8.constData(), size_t(utf8.size())));
    }

    void key(const char *name) { string(std::string_view(name)); }

    JsonWriter &writer() { return writer_; }

private:
    JsonWriter &writer_;
    std::string buffer_;
};

void writeFile(Emitter &out, const IndexData &index, IndexData::Id record)
{
    // The record's path and id as fileInfo works them out, once.
    const FileInfo info = index.fileInfo(record);
    JsonWriter &w = out.writer();
    w.StartObject();
    out.key("id");
    out.string(Uuid::toString(info.id));
    out.key("path");
    out.string(info.path);
    out.key("name");
    out.string(index.fileName(record));
    if (info.bpm) {
        out.key("bpm");
        w.Int64(*info.bpm);
    }
    if (info.key) {
        out.key("key");
        out.string(*info.key);
    }
    if (info.duration) {
        out.key("duration");
        w.Double(*info.duration);
    }
    out.key("url");
    out.string(QString::fromLatin1(info.url().toEncoded(QUrl::FullyEncoded)));
    w.EndObject();
}

void writeFolder(Emitter &out, const IndexData &index, IndexData::Id folder, const IndexData::FolderRecord &record)
{
    JsonWriter &w = out.writer();
    out.string(index.folderPath(folder));
    w.StartObject();
    out.key("path");
    out.string(index.folderPath(folder));
    out.key("files");
    w.StartArray();
    for (const IndexData::Id file : record.files)
        writeFile(out, index, file);
    w.EndArray();
    out.key("subdirectories");
    w.StartArray();
    for (const IndexData::Id subdirectory : record.subdirectories)
        out.string(index.folderPath(subdirectory));
    w.EndArray();
    out.key("lastModified");
    w.Double(record.lastModified);
    if (record.contentModified) {
        out.key("contentModified");
        w.Double(*record.contentModified);
    }
    if (record.inode) {
        out.key("inode");
        w.Uint64(*record.inode);
    }
    w.EndObject();
}

// Token maps are written in a canonical order, so that an index saved, loaded and saved again
// gives the same file: tokens by their text, paths in the order the folder records list them.
void writeTokenMaps(Emitter &out, const IndexData &index, const QMap<QUuid, IndexData::Postings> &maps)
{
    std::vector<quint32> rank(index.filePathCount(), ~quint32(0));
    quint32 next = 0;
    index.forEachFolderRecord([&](IndexData::Id, const IndexData::FolderRecord &folder) {
        for (const IndexData::Id file : folder.files) {
            quint32 &fileRank = rank[index.fileRecord(file).path];
            if (fileRank == ~quint32(0))
                fileRank = next++;
        }
    });
    // Paths that only the token maps name come last, by their text.
    std::vector<std::pair<QString, IndexData::Id>> strays;
    for (IndexData::Id path = 0; path < rank.size(); ++path) {
        if (rank[path] == ~quint32(0))
            strays.emplace_back(index.filePath(path), path);
    }
    std::sort(strays.begin(), strays.end());
    for (const auto &stray : strays)
        rank[stray.second] = next++;

    // Each path is written under several tokens: escape it once.
    std::vector<std::string> quotedPaths(index.filePathCount());
    const auto quotedPath = [&](IndexData::Id path) -> const std::string & {
        std::string &text = quotedPaths[path];
        if (text.empty()) {
            const QByteArray utf8 = index.filePath(path).toUtf8();
            Emitter::appendQuoted(text, std::string_view(utf8.constData(), size_t(utf8.size())));
        }
        return text;
    };

    JsonWriter &w = out.writer();
    std::vector<std::pair<std::string_view, TokenVocabulary::Id>> tokens;
    std::vector<IndexData::Id> paths;
    w.StartArray();
    for (auto it = maps.cbegin(); it != maps.cend(); ++it) {
        out.string(Uuid::toString(it.key()));
        tokens.clear();
        for (const auto &entry : it.value())
            tokens.emplace_back(index.vocabulary().token(entry.first), entry.first);
        std::sort(tokens.begin(), tokens.end());
        w.StartObject();
        for (const auto &[text, token] : tokens) {
            out.string(text);
            paths = it.value().at(token);
            std::sort(paths.begin(), paths.end(), [&](IndexData::Id a, IndexData::Id b) { return rank[a] < rank[b]; });
            w.StartArray();
            for (const IndexData::Id path : paths)
                out.quoted(quotedPath(path));
            w.EndArray();
        }
        w.EndObject();
    }
    w.EndArray();
}

// ---- Reading -------------------------------------------------------------------------------

enum class Context { Start, Top, DirectoryMap, Directory, Files, File, Subdirectories, SearchArray, TokenMap, TokenPaths, RootsArray, RootList, End };

enum class Field {
    None,
    Unknown,
    DirectoryIndex,
    SearchIndex,
    GroupRoots,
    LastUpdate,
    Version,
    DirectoryValue,
    Path,
    Files,
    Subdirectories,
    LastModified,
    ContentModified,
    Inode,
    Id,
    Name,
    BPM,
    Key,
    Duration,
    URL,
    TokenValue,
};

struct PendingFile {
    std::string path; // as the file spells it, UTF-8
    std::string name; // UTF-8
    bool hasName = false;
    std::optional<qint64> bpm;
    std::optional<QString> key;
    std::optional<double> duration;
    bool hasURL = false;
};

struct PendingFolder {
    QString key;
    bool hasPath = false;
    bool hasFiles = false;
    bool hasSubdirectories = false;
    bool hasLastModified = false;
    IndexData::FolderRecord record;
};

class Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler> {
public:
    Handler()
        : index_(std::make_unique<IndexData>())
    {
    }

    QString error;

    bool Default()
    {
        if (skipScalar())
            return true;
        return fail(QStringLiteral("unexpected value"));
    }
    bool Null() { return optionalAbsent(); }
    bool Int(int value) { return integer(value); }
    bool Int64(int64_t value) { return integer(value); }
    bool Uint(unsigned value) { return integer(qint64(value)); }
    bool Uint64(uint64_t value)
    {
        if (skipScalar())
            return true;
        if (context() == Context::Directory && field_ == Field::Inode) {
            folder_.record.inode = value;
            field_ = Field::None;
            return true;
        }
        if (value > uint64_t(std::numeric_limits<qint64>::max()))
            return fail(QStringLiteral("number out of range"));
        return integer(qint64(value));
    }
    bool Double(double value) { return number(value); }

    // Numbers arrive as their text and are converted here, exactly (correctly rounded).
    bool RawNumber(const char *text, rapidjson::SizeType length, bool)
    {
        if (skipScalar())
            return true;
        const char *end = text + length;
        if (std::string_view(text, length).find_first_of(".eE") == std::string_view::npos) {
            int64_t signedValue = 0;
            if (const auto parsed = std::from_chars(text, end, signedValue); parsed.ec == std::errc() && parsed.ptr == end)
                return integer(signedValue);
            uint64_t unsignedValue = 0;
            if (const auto parsed = std::from_chars(text, end, unsignedValue); parsed.ec == std::errc() && parsed.ptr == end)
                return Uint64(unsignedValue);
        }
        double value = 0;
        const auto parsed = std::from_chars(text, end, value);
        if (parsed.ec != std::errc() || parsed.ptr != end)
            return fail(QStringLiteral("number out of range"));
        return number(value);
    }

    bool String(const char *text, rapidjson::SizeType length, bool) { return string(std::string_view(text, length)); }

    bool Key(const char *text, rapidjson::SizeType length, bool)
    {
        if (skipDepth_ > 0)
            return true;
        const std::string_view name(text, length);
        switch (context()) {
        case Context::Top:
            field_ = name == "directoryIndex" ? Field::DirectoryIndex
                : name == "searchIndex"       ? Field::SearchIndex
                : name == "groupRoots"        ? Field::GroupRoots
                : name == "lastUpdate"        ? Field::LastUpdate
                : name == "version"           ? Field::Version
                                              : Field::Unknown;
            return true;
        case Context::DirectoryMap:
            folder_ = PendingFolder();
            folder_.key = QString::fromUtf8(text, length);
            field_ = Field::DirectoryValue;
            return true;
        case Context::Directory:
            field_ = name == "path"     ? Field::Path
                : name == "files"          ? Field::Files
                : name == "subdirectories" ? Field::Subdirectories
                : name == "lastModified"   ? Field::LastModified
                : name == "contentModified" ? Field::ContentModified
                : name == "inode"          ? Field::Inode
                                           : Field::Unknown;
            return true;
        case Context::File:
            field_ = name == "id"   ? Field::Id
                : name == "path"     ? Field::Path
                : name == "name"     ? Field::Name
                : name == "bpm"      ? Field::BPM
                : name == "key"      ? Field::Key
                : name == "duration" ? Field::Duration
                : name == "url"      ? Field::URL
                                     : Field::Unknown;
            return true;
        case Context::TokenMap:
            token_ = index_->vocabulary().intern(name);
            field_ = Field::TokenValue;
            return true;
        default:
            return fail(QStringLiteral("unexpected key"));
        }
    }

    bool StartObject()
    {
        if (beginSkip())
            return true;
        switch (context()) {
        case Context::Start:
            return enter(Context::Top);
        case Context::Top:
            if (field_ == Field::DirectoryIndex) {
                seen_.directoryIndex = true;
                return enter(Context::DirectoryMap);
            }
            break;
        case Context::DirectoryMap:
            if (field_ == Field::DirectoryValue)
                return enter(Context::Directory);
            break;
        case Context::Files:
            file_ = PendingFile();
            hasFilePath_ = false;
            return enter(Context::File);
        case Context::SearchArray:
            if (collection_) {
                index_->searchIndex[*collection_]; // a collection without tokens still counts
                return enter(Context::TokenMap);
            }
            break;
        default:
            break;
        }
        return fail(QStringLiteral("unexpected object"));
    }

    bool EndObject(rapidjson::SizeType) { return leave(); }

    bool StartArray()
    {
        if (beginSkip())
            return true;
        switch (context()) {
        case Context::Top:
            if (field_ == Field::SearchIndex) {
                seen_.searchIndex = true;
                collection_.reset();
                return enter(Context::SearchArray);
            }
            if (field_ == Field::GroupRoots) {
                seen_.groupRoots = true;
                collection_.reset();
                return enter(Context::RootsArray);
            }
            break;
        case Context::Directory:
            if (field_ == Field::Files) {
                folder_.hasFiles = true;
                return enter(Context::Files);
            }
            if (field_ == Field::Subdirectories) {
                folder_.hasSubdirectories = true;
                return enter(Context::Subdirectories);
            }
            break;
        case Context::TokenMap:
            if (field_ == Field::TokenValue) {
                tokenPaths_ = &index_->searchIndex[*collection_][token_];
                return enter(Context::TokenPaths);
            }
            break;
        case Context::RootsArray:
            if (collection_) {
                roots_.clear();
                return enter(Context::RootList);
            }
            break;
        default:
            break;
        }
        return fail(QStringLiteral("unexpected array"));
    }

    bool EndArray(rapidjson::SizeType) { return leave(); }

    std::optional<Decoded> result()
    {
        if (context() != Context::End)
            return std::nullopt;
        if (!seen_.all()) {
            error = QStringLiteral("missing key in the cache object");
            return std::nullopt;
        }
        index_->rebuildFileIndex();
        index_->shrinkToFit();
        Decoded decoded;
        decoded.lastUpdate = lastUpdate_;
        decoded.version = version_;
        decoded.index = std::move(index_);
        return decoded;
    }

private:
    struct Seen {
        bool directoryIndex = false;
        bool searchIndex = false;
        bool groupRoots = false;
        bool lastUpdate = false;
        bool version = false;
        bool all() const { return directoryIndex && searchIndex && groupRoots && lastUpdate && version; }
    };

    Context context() const { return stack_.empty() ? Context::Start : stack_.back(); }

    bool fail(const QString &message)
    {
        if (error.isEmpty())
            error = message;
        return false;
    }

    bool enter(Context next)
    {
        stack_.push_back(next);
        field_ = Field::None;
        return true;
    }

    // Values of unknown keys (and the files' "id") are read over whatever their shape.
    bool beginSkip()
    {
        if (skipDepth_ > 0) {
            ++skipDepth_;
            return true;
        }
        if (field_ == Field::Unknown || field_ == Field::Id) {
            skipDepth_ = 1;
            return true;
        }
        return false;
    }

    bool skipScalar()
    {
        if (skipDepth_ > 0)
            return true;
        if (field_ == Field::Unknown || field_ == Field::Id) {
            field_ = Field::None;
            return true;
        }
        return false;
    }

    bool leave()
    {
        if (skipDepth_ > 0) {
            if (--skipDepth_ == 0)
                field_ = Field::None;
            return true;
        }
        if (stack_.empty())
            return fail(QStringLiteral("unbalanced document"));
        const Context closing = stack_.back();
        stack_.pop_back();
        field_ = Field::None;
        switch (closing) {
        case Context::Top:
            stack_.push_back(Context::End);
            return true;
        case Context::Directory:
            return commitFolder();
        case Context::File:
            return commitFile();
        case Context::TokenPaths: {
            std::vector<IndexData::Id> &paths = *tokenPaths_;
            std::sort(paths.begin(), paths.end());
            paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
            tokenPaths_ = nullptr;
            return true;
        }
        case Context::TokenMap:
            collection_.reset();
            return true;
        case Context::RootList:
            index_->groupRoots[*collection_] = roots_;
            collection_.reset();
            return true;
        case Context::SearchArray:
        case Context::RootsArray:
            if (collection_)
                return fail(QStringLiteral("a collection id without its value"));
            return true;
        default:
            return true;
        }
    }

    bool commitFolder()
    {
        if (!folder_.hasPath || !folder_.hasFiles || !folder_.hasSubdirectories || !folder_.hasLastModified)
            return fail(QStringLiteral("missing key in the folder record of ") + folder_.key);
        index_->setFolderRecord(index_->internFolder(folder_.key), std::move(folder_.record));
        folder_ = PendingFolder();
        return true;
    }

    bool commitFile()
    {
        if (!hasFilePath_ || !file_.hasName || !file_.hasURL)
            return fail(QStringLiteral("missing key in a file record of ") + folder_.key);
        const IndexData::Id path = pathId(file_.path);
        folder_.record.files.push_back(index_->addFileRecordUtf8(path, file_.name, file_.bpm, file_.key, file_.duration));
        return true;
    }

    bool optionalAbsent()
    {
        if (skipScalar())
            return true;
        const Context here = context();
        const bool optional = (here == Context::File && (field_ == Field::BPM || field_ == Field::Key || field_ == Field::Duration))
            || (here == Context::Directory && (field_ == Field::ContentModified || field_ == Field::Inode));
        if (!optional)
            return fail(QStringLiteral("null where a value is required"));
        field_ = Field::None;
        return true;
    }

    bool integer(qint64 value)
    {
        if (skipScalar())
            return true;
        if (context() == Context::File && field_ == Field::BPM) {
            file_.bpm = value;
            field_ = Field::None;
            return true;
        }
        if (context() == Context::Directory && field_ == Field::Inode) {
            if (value < 0)
                return fail(QStringLiteral("negative inode"));
            folder_.record.inode = quint64(value);
            field_ = Field::None;
            return true;
        }
        return number(double(value));
    }

    bool number(double value)
    {
        if (skipScalar())
            return true;
        const Context here = context();
        if (here == Context::Top && field_ == Field::LastUpdate) {
            lastUpdate_ = value;
            seen_.lastUpdate = true;
        } else if (here == Context::Directory && field_ == Field::LastModified) {
            folder_.record.lastModified = value;
            folder_.hasLastModified = true;
        } else if (here == Context::Directory && field_ == Field::ContentModified) {
            folder_.record.contentModified = value;
        } else if (here == Context::File && field_ == Field::Duration) {
            file_.duration = value;
        } else {
            return fail(QStringLiteral("unexpected number"));
        }
        field_ = Field::None;
        return true;
    }

    // The id of a file path, interned as (folder, last component) without a string of its own.
    // Paths come folder by folder (a folder's files, then each token's paths in folder order),
    // so the folder of the path before is tried first.
    IndexData::Id pathId(std::string_view utf8)
    {
        const size_t slash = utf8.rfind('/');
        if (slash == std::string_view::npos)
            return index_->internFilePath(IndexData::none, utf8);
        const std::string_view folder = utf8.substr(0, slash);
        if (lastFolder_ == IndexData::none || folder != lastFolderText_) {
            lastFolder_ = index_->internFolder(QString::fromUtf8(folder.data(), qsizetype(folder.size())));
            lastFolderText_.assign(folder);
        }
        return index_->internFilePath(lastFolder_, utf8.substr(slash + 1));
    }

    bool string(std::string_view utf8)
    {
        if (skipScalar())
            return true;
        if (context() == Context::TokenPaths) {
            tokenPaths_->push_back(pathId(utf8));
            return true;
        }
        // The file's path stays UTF-8 and its "url" is only checked for; nothing else is long.
        if (context() == Context::File && field_ == Field::Path) {
            file_.path.assign(utf8);
            hasFilePath_ = true;
            field_ = Field::None;
            return true;
        }
        if (context() == Context::File && field_ == Field::Name) {
            file_.name.assign(utf8);
            file_.hasName = true;
            field_ = Field::None;
            return true;
        }
        if (context() == Context::File && field_ == Field::URL) {
            file_.hasURL = true;
            field_ = Field::None;
            return true;
        }
        const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        switch (context()) {
        case Context::Top:
            if (field_ != Field::Version)
                break;
            version_ = text;
            seen_.version = true;
            field_ = Field::None;
            return true;
        case Context::Directory:
            if (field_ != Field::Path)
                break;
            folder_.hasPath = true;
            field_ = Field::None;
            return true;
        case Context::File:
            if (field_ == Field::Key)
                file_.key = text;
            else
                break;
            field_ = Field::None;
            return true;
        case Context::Subdirectories:
            folder_.record.subdirectories.push_back(index_->internFolder(text));
            return true;
        case Context::SearchArray:
        case Context::RootsArray:
            if (collection_)
                break;
            collection_ = Uuid::parse(text);
            if (!collection_)
                return fail(QStringLiteral("not a collection id: ") + text);
            return true;
        case Context::RootList:
            roots_.append(text);
            return true;
        default:
            break;
        }
        return fail(QStringLiteral("unexpected string"));
    }

    std::unique_ptr<IndexData> index_;
    IndexData::Id lastFolder_ = IndexData::none;
    std::string lastFolderText_;
    std::vector<IndexData::Id> *tokenPaths_ = nullptr; // the paths of token_, while inside them
    bool hasFilePath_ = false;
    std::vector<Context> stack_;
    Field field_ = Field::None;
    int skipDepth_ = 0;
    Seen seen_;
    PendingFolder folder_;
    PendingFile file_;
    std::optional<QUuid> collection_;
    TokenVocabulary::Id token_ = TokenVocabulary::none;
    QStringList roots_;
    double lastUpdate_ = 0;
    QString version_;
};

// True when the bytes are well-formed UTF-8: no stray or missing continuation bytes, overlong
// forms, surrogates or code points above U+10FFFF (the reader's own rule). Runs of ASCII, most of
// a cache file, are checked eight bytes at a time.
bool isWellFormedUtf8(QByteArrayView bytes)
{
    const auto *at = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = at + bytes.size();
    while (at < end) {
        while (end - at >= 8) {
            quint64 word;
            std::memcpy(&word, at, sizeof word);
            if (word & 0x8080808080808080ull)
                break;
            at += 8;
        }
        if (at == end)
            break;
        const unsigned char lead = *at;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        int continuations = 0;
        unsigned char low = 0x80; // the range of the first continuation byte
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuations = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (end - at <= continuations || at[1] < low || at[1] > high)
            return false;
        for (int i = 2; i <= continuations; ++i) {
            if (at[i] < 0x80 || at[i] > 0xBF)
                return false;
        }
        at += continuations + 1;
    }
    return true;
}

} // namespace

QByteArray encode(const IndexData &index, double lastUpdate)
{
    ByteArrayStream buffer;
    JsonWriter writer(buffer);
    Emitter out(writer);
    writer.StartObject();
    out.key("directoryIndex");
    writer.StartObject();
    index.forEachFolderRecord(
        [&](IndexData::Id folder, const IndexData::FolderRecord &record) { writeFolder(out, index, folder, record); });
    writer.EndObject();
    out.key("searchIndex");
    writeTokenMaps(out, index, index.searchIndex);
    out.key("groupRoots");
    writer.StartArray();
    for (auto it = index.groupRoots.cbegin(); it != index.groupRoots.cend(); ++it) {
        out.string(Uuid::toString(it.key()));
        writer.StartArray();
        for (const QString &root : it.value())
            out.string(root);
        writer.EndArray();
    }
    writer.EndArray();
    out.key("lastUpdate");
    writer.Double(lastUpdate);
    out.key("version");
    out.string(std::string_view(currentVersion));
    writer.EndObject();
    if (!writer.IsComplete())
        return {};
    return buffer.take();
}

DecodeResult decode(QByteArrayView bytes)
{
    Handler handler;
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(bytes.data(), size_t(bytes.size()));
    // Text that is well-formed UTF-8 as a whole (checked in one quick pass) has no string that the
    // reader's own check, string by string, would reject: it is parsed without that check. Other
    // text is parsed with it, so that its error is reported as ever.
    constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    const rapidjson::ParseResult parsed = isWellFormedUtf8(bytes)
        ? reader.Parse<flags>(stream, handler)
        : reader.Parse<flags | rapidjson::kParseValidateEncodingFlag>(stream, handler);
    DecodeResult result;
    if (!parsed) {
        result.error = !handler.error.isEmpty()
            ? handler.error
            : QStringLiteral("%1 (at byte %2)").arg(QString::fromUtf8(rapidjson::GetParseError_En(parsed.Code()))).arg(parsed.Offset());
        return result;
    }
    result.decoded = handler.result();
    if (!result.decoded)
        result.error = handler.error.isEmpty() ? QStringLiteral("incomplete document") : handler.error;
    return result;
}

} // namespace CacheFileFormat
