// The writing half of the cache file's format (CacheFileFormat.h).
#include "library/store/CacheFileFormat.h"

#include "library/index/StableFileID.h"

#include <QUrl>

#include <rapidjson/internal/dtoa.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace CacheFileFormat {
namespace {


// The escape of each byte in a JSON string: 0 for none, else the letter after the backslash
// ('u' for \u00XX). "/" is written "\/".
constexpr std::array<char, 256> jsonEscapes = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[size_t(c)] = 'u';
    table['\b'] = 'b';
    table['\f'] = 'f';
    table['\n'] = 'n';
    table['\r'] = 'r';
    table['\t'] = 't';
    table['"'] = '"';
    table['\\'] = '\\';
    table['/'] = '/';
    return table;
}();

constexpr char hexDigits[] = "0123456789ABCDEF";
constexpr char lowerHexDigits[] = "0123456789abcdef";

// The longest a byte becomes in each of the writer's spellings.
constexpr size_t escapedBytes = 6;
constexpr size_t urlBytes = 3;

// Writes the escaped form of a UTF-8 text, without quotes, at `to` (room for escapedBytes per
// byte); returns the end.
char *writeEscaped(char *to, std::string_view utf8)
{
    for (const char c : utf8) {
        const char escape = jsonEscapes[static_cast<unsigned char>(c)];
        if (!escape) {
            *to++ = c;
            continue;
        }
        *to++ = '\\';
        *to++ = escape;
        if (escape == 'u') {
            const auto byte = static_cast<unsigned char>(c);
            *to++ = '0';
            *to++ = '0';
            *to++ = lowerHexDigits[byte >> 4];
            *to++ = lowerHexDigits[byte & 0xF];
        }
    }
    return to;
}

// How a path byte is spelled in its "file:" URL: as it is, "/" as "\/", others as %XX.
enum class URLByte : unsigned char { Plain, Slash, Percent };
constexpr std::array<URLByte, 256> urlBytesTable = [] {
    std::array<URLByte, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool plain = c > 0x20 && c < 0x7F && c != '"' && c != '#' && c != '%' && c != '<' && c != '>' && c != '?'
            && c != '\\' && c != '^' && c != '`' && c != '{' && c != '|' && c != '}';
        table[size_t(c)] = c == '/' ? URLByte::Slash : plain ? URLByte::Plain : URLByte::Percent;
    }
    return table;
}();

// Writes the URL spelling of path bytes at `to` (room for urlBytes per byte); returns the end.
char *writeURLBytes(char *to, std::string_view utf8)
{
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (urlBytesTable[byte]) {
        case URLByte::Plain:
            *to++ = c;
            break;
        case URLByte::Slash:
            *to++ = '\\';
            *to++ = '/';
            break;
        case URLByte::Percent:
            *to++ = '%';
            *to++ = hexDigits[byte >> 4];
            *to++ = hexDigits[byte & 0xF];
            break;
        }
    }
    return to;
}

// A text spelled by one of the functions above into a string of its own.
std::string spelled(std::string_view utf8, size_t perByte, char *(*write)(char *, std::string_view))
{
    std::string text(utf8.size() * perByte, '\0');
    text.resize(size_t(write(text.data(), utf8) - text.data()));
    return text;
}

// The file's text, made in a buffer of a mebibyte that is handed to the sink each time it
// fills: a file of hundreds of megabytes is never held whole. Runs of plain text go in with one
// copy each; numbers are spelled as the JSON library spells them. After a failed sink nothing
// more is handed on.
class Output {
public:
    using Sink = std::function<bool(const char *data, size_t size)>;

    explicit Output(Sink sink)
        : buffer_(new char[capacity])
        , at_(buffer_.get())
        , end_(buffer_.get() + capacity)
        , sink_(std::move(sink))
    {
    }

    void put(char c)
    {
        if (at_ == end_)
            flush();
        *at_++ = c;
    }

    void append(std::string_view text)
    {
        if (size_t(end_ - at_) < text.size()) {
            flush();
            if (text.size() > capacity) {
                hand(text.data(), text.size());
                return;
            }
        }
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }

    // Writes a text through one of the spelling functions, in parts that fit the buffer.
    void spell(std::string_view utf8, size_t perByte, char *(*write)(char *, std::string_view))
    {
        while (!utf8.empty()) {
            if (size_t(end_ - at_) < perByte)
                flush();
            const size_t part = std::min(utf8.size(), size_t(end_ - at_) / perByte);
            at_ = write(at_, utf8.substr(0, part));
            utf8.remove_prefix(part);
        }
    }

    // The escaped form of a UTF-8 text, without quotes.
    void escaped(std::string_view utf8) { spell(utf8, escapedBytes, writeEscaped); }

    void string(std::string_view utf8)
    {
        put('"');
        escaped(utf8);
        put('"');
    }

    void string(const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        string(std::string_view(utf8.constData(), size_t(utf8.size())));
    }

    // `"name":`
    void key(std::string_view name)
    {
        put('"');
        append(name);
        append("\":");
    }

    // Upper case, without braces, quoted.
    void uuid(const QUuid &id)
    {
        char text[38];
        char *to = text;
        *to++ = '"';
        const auto hex = [&to](quint64 value, int digits) {
            for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
                *to++ = hexDigits[(value >> shift) & 0xF];
        };
        hex(id.data1, 8);
        *to++ = '-';
        hex(id.data2, 4);
        *to++ = '-';
        hex(id.data3, 4);
        *to++ = '-';
        for (int i = 0; i < 8; ++i) {
            if (i == 2)
                *to++ = '-';
            hex(id.data4[i], 2);
        }
        *to++ = '"';
        append(std::string_view(text, size_t(to - text)));
    }

    template <typename Integer>
    void integer(Integer value)
    {
        char text[24];
        const auto written = std::to_chars(text, text + sizeof text, value);
        append(std::string_view(text, size_t(written.ptr - text)));
    }

    // A number without a JSON form (infinite or not a number) fails the whole text.
    void number(double value)
    {
        if (!std::isfinite(value)) {
            status_ = EncodeStatus::NoJSONForm;
            return;
        }
        char text[32];
        const char *end = rapidjson::internal::dtoa(value, text);
        append(std::string_view(text, size_t(end - text)));
    }

    // Hands on what is left; the text's fate.
    EncodeStatus finish()
    {
        flush();
        return status_;
    }

private:
    static constexpr size_t capacity = size_t(1) << 20;

    void flush()
    {
        hand(buffer_.get(), size_t(at_ - buffer_.get()));
        at_ = buffer_.get();
    }

    void hand(const char *data, size_t size)
    {
        if (size > 0 && status_ == EncodeStatus::Written && !sink_(data, size))
            status_ = EncodeStatus::WriteFailed;
    }

    std::unique_ptr<char[]> buffer_;
    char *at_;
    char *const end_;
    Sink sink_;
    EncodeStatus status_ = EncodeStatus::Written;
};

// The escaped texts the writer uses more than once: each folder's path (for its key, its "path",
// its parent's subfolders and its files' paths), and the keys.
class EscapedTexts {
public:
    explicit EscapedTexts(const IndexData &index)
        : index_(index)
        , folders_(index.folderCount())
        , urls_(index.folderCount())
    {
    }

    // The folder's path escaped, without quotes.
    std::string_view folder(IndexData::Id folder)
    {
        std::string &text = folders_[folder];
        if (text.empty() && !index_.folderPath(folder).isEmpty())
            text = spelled(utf8(index_.folderPath(folder)), escapedBytes, writeEscaped);
        return text;
    }

    // A file path, quoted and escaped: its folder's escaped path, "\/" and its last component.
    void writePath(Output &out, IndexData::Id path)
    {
        out.put('"');
        const IndexData::Id folderID = index_.folderOfFilePath(path);
        if (folderID != IndexData::none) {
            out.append(folder(folderID));
            out.append("\\/");
        }
        out.escaped(index_.filePathComponent(path));
        out.put('"');
    }

    void writeKey(Output &out, quint32 key)
    {
        if (keys_.size() < key)
            keys_.resize(key);
        std::string &text = keys_[key - 1];
        if (text.empty())
            text = '"' + spelled(utf8(index_.keyText(key)), escapedBytes, writeEscaped) + '"';
        out.append(text);
    }

    // A file's "file:" URL, quoted, for a path of `folder` (not none) that starts with "/" and
    // not "//": the folder's URL text, "\/" and the last component's.
    void writeURL(Output &out, IndexData::Id folder, std::string_view component)
    {
        std::string &text = urls_[folder];
        if (text.empty())
            text = "\"file:\\/\\/" + spelled(utf8(index_.folderPath(folder)), urlBytes, writeURLBytes) + "\\/";
        out.append(text);
        out.spell(component, urlBytes, writeURLBytes);
        out.put('"');
    }

private:
    static std::string utf8(const QString &text) { return text.toStdString(); }

    const IndexData &index_;
    std::vector<std::string> folders_;
    std::vector<std::string> urls_;
    std::vector<std::string> keys_;
};

// A path's "file:" URL through QUrl, for the paths the writer does not spell itself: those
// that are not absolute or start with "//".
void writeURLThroughQUrl(Output &out, const QString &path)
{
    out.string(QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded(QUrl::FullyEncoded)));
}

class Encoder {
public:
    Encoder(const IndexData &index, Output &out)
        : index_(index)
        , out_(out)
        , texts_(index)
    {
    }

    void folders()
    {
        out_.put('{');
        bool first = true;
        index_.forEachFolderRecord([&](IndexData::Id folder, const IndexData::FolderRecord &record) {
            if (!std::exchange(first, false))
                out_.put(',');
            writeFolder(folder, record);
        });
        out_.put('}');
    }

    void tokenMaps(const QMap<QUuid, IndexData::Postings> &maps);

    void roots(const QMap<QUuid, QStringList> &groupRoots)
    {
        out_.put('[');
        for (auto it = groupRoots.cbegin(); it != groupRoots.cend(); ++it) {
            if (it != groupRoots.cbegin())
                out_.put(',');
            out_.uuid(it.key());
            out_.append(",[");
            for (qsizetype i = 0; i < it.value().size(); ++i) {
                if (i > 0)
                    out_.put(',');
                out_.string(it.value()[i]);
            }
            out_.put(']');
        }
        out_.put(']');
    }

private:
    void quotedFolder(IndexData::Id folder)
    {
        out_.put('"');
        out_.append(texts_.folder(folder));
        out_.put('"');
    }

    void writeFolder(IndexData::Id folder, const IndexData::FolderRecord &record)
    {
        quotedFolder(folder);
        out_.append(":{");
        out_.key("path");
        quotedFolder(folder);
        out_.put(',');
        out_.key("files");
        out_.put('[');
        for (size_t i = 0; i < record.files.size(); ++i) {
            if (i > 0)
                out_.put(',');
            writeFile(record.files[i]);
        }
        out_.append("],");
        out_.key("subdirectories");
        out_.put('[');
        for (size_t i = 0; i < record.subdirectories.size(); ++i) {
            if (i > 0)
                out_.put(',');
            quotedFolder(record.subdirectories[i]);
        }
        out_.append("],");
        out_.key("lastModified");
        out_.number(record.lastModified);
        if (record.contentModified) {
            out_.put(',');
            out_.key("contentModified");
            out_.number(*record.contentModified);
        }
        if (record.inode) {
            out_.put(',');
            out_.key("inode");
            out_.integer(*record.inode);
        }
        out_.put('}');
    }

    void writeFile(IndexData::Id record)
    {
        const IndexData::FileRecord &file = index_.fileRecord(record);
        // The path in UTF-16 for its id, made in a buffer that every file reuses.
        const IndexData::Id folder = index_.folderOfFilePath(file.path);
        path_.clear();
        if (folder != IndexData::none)
            path_.append(index_.folderPath(folder)).append(u'/');
        appendUtf8(path_, index_.filePathComponent(file.path));

        out_.put('{');
        out_.key("id");
        out_.uuid(stableFileID(path_));
        out_.put(',');
        out_.key("path");
        texts_.writePath(out_, file.path);
        out_.put(',');
        out_.key("name");
        out_.string(index_.fileNameText(record));
        if (file.hasBPM) {
            out_.put(',');
            out_.key("bpm");
            out_.integer(file.bpm);
        }
        if (file.key) {
            out_.put(',');
            out_.key("key");
            texts_.writeKey(out_, file.key);
        }
        if (file.hasDuration) {
            out_.put(',');
            out_.key("duration");
            out_.number(file.duration);
        }
        out_.put(',');
        out_.key("url");
        if (folder != IndexData::none && path_.startsWith(u'/') && !path_.startsWith(QStringLiteral("//")))
            texts_.writeURL(out_, folder, index_.filePathComponent(file.path));
        else
            writeURLThroughQUrl(out_, path_);
        out_.put('}');
    }

    static void appendUtf8(QString &into, std::string_view utf8)
    {
        const qsizetype start = into.size();
        into.resize(start + qsizetype(utf8.size()));
        QChar *at = into.data() + start;
        for (const char c : utf8) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                into.resize(start);
                into.append(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
                return;
            }
            *at++ = QLatin1Char(c);
        }
    }

    const IndexData &index_;
    Output &out_;
    EscapedTexts texts_;
    QString path_;
};

// Token maps are written in a canonical order, so that an index saved, loaded and saved again
// gives the same file: tokens by their text, paths in the order the folder records list them.
void Encoder::tokenMaps(const QMap<QUuid, IndexData::Postings> &maps)
{
    std::vector<quint32> rank(index_.filePathCount(), ~quint32(0));
    quint32 next = 0;
    index_.forEachFolderRecord([&](IndexData::Id, const IndexData::FolderRecord &folder) {
        for (const IndexData::Id file : folder.files) {
            quint32 &fileRank = rank[index_.fileRecord(file).path];
            if (fileRank == ~quint32(0))
                fileRank = next++;
        }
    });
    // Paths that only the token maps name come last, by their text.
    std::vector<std::pair<QString, IndexData::Id>> strays;
    for (IndexData::Id path = 0; path < rank.size(); ++path) {
        if (rank[path] == ~quint32(0))
            strays.emplace_back(index_.filePath(path), path);
    }
    std::sort(strays.begin(), strays.end());
    for (const auto &stray : strays)
        rank[stray.second] = next++;

    std::vector<std::pair<std::string_view, TokenVocabulary::Id>> tokens;
    std::vector<IndexData::Id> paths;
    out_.put('[');
    for (auto it = maps.cbegin(); it != maps.cend(); ++it) {
        if (it != maps.cbegin())
            out_.put(',');
        out_.uuid(it.key());
        out_.put(',');
        tokens.clear();
        for (const auto &entry : it.value())
            tokens.emplace_back(index_.vocabulary().token(entry.first), entry.first);
        std::sort(tokens.begin(), tokens.end());
        out_.put('{');
        for (size_t t = 0; t < tokens.size(); ++t) {
            if (t > 0)
                out_.put(',');
            out_.string(tokens[t].first);
            out_.append(":[");
            paths = it.value().at(tokens[t].second);
            std::sort(paths.begin(), paths.end(), [&](IndexData::Id a, IndexData::Id b) { return rank[a] < rank[b]; });
            for (size_t p = 0; p < paths.size(); ++p) {
                if (p > 0)
                    out_.put(',');
                texts_.writePath(out_, paths[p]);
            }
            out_.put(']');
        }
        out_.put('}');
    }
    out_.put(']');
}

} // namespace

namespace {

EncodeStatus encodeTo(const IndexData &index, double lastUpdate, Output::Sink sink)
{
    Output out(std::move(sink));
    Encoder encoder(index, out);
    out.put('{');
    out.key("directoryIndex");
    encoder.folders();
    out.put(',');
    out.key("searchIndex");
    encoder.tokenMaps(index.searchIndex);
    out.put(',');
    out.key("groupRoots");
    encoder.roots(index.groupRoots);
    out.put(',');
    out.key("lastUpdate");
    out.number(lastUpdate);
    out.put(',');
    out.key("version");
    out.string(std::string_view(currentVersion));
    out.put('}');
    return out.finish();
}

} // namespace

EncodeStatus encode(const IndexData &index, double lastUpdate, QIODevice &device)
{
    return encodeTo(index, lastUpdate, [&device](const char *data, size_t size) {
        return device.write(data, qint64(size)) == qint64(size);
    });
}

QByteArray encode(const IndexData &index, double lastUpdate)
{
    QByteArray bytes;
    const EncodeStatus status = encodeTo(index, lastUpdate, [&bytes](const char *data, size_t size) {
        bytes.append(data, qsizetype(size));
        return true;
    });
    return status == EncodeStatus::Written ? bytes : QByteArray();
}

} // namespace CacheFileFormat
