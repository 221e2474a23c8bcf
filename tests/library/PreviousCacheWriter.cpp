// The cache writer as it was before it wrote in pieces, kept to compare the new one with.
#include "library/store/CacheFileFormat.h"

#include "library/index/StableFileID.h"

#include <QUrl>

#include <rapidjson/internal/dtoa.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace PreviousCacheWriter {
namespace {


// The file's text, written straight into the QByteArray that encode returns, so that a file of
// hundreds of megabytes is not copied once more at the end. Runs of plain text go in with one
// copy each; numbers are spelled as the JSON library spells them.
class Output {
public:
    Output() { grow(1 << 16); }

    void put(char c)
    {
        if (at_ == end_)
            grow(1);
        *at_++ = c;
    }

    void append(std::string_view text)
    {
        if (size_t(end_ - at_) < text.size())
            grow(text.size());
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }

    // The escaped form of a UTF-8 text, without quotes: "/" is written "\/", control characters
    // as \b, \f, \n, \r, \t or \u00XX.
    void escaped(std::string_view utf8)
    {
        size_t from = 0;
        for (size_t i = 0; i < utf8.size(); ++i) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            if (c >= 0x20 && c != '"' && c != '\\' && c != '/')
                continue;
            append(utf8.substr(from, i - from));
            from = i + 1;
            switch (c) {
            case '"': append("\\\""); break;
            case '\\': append("\\\\"); break;
            case '/': append("\\/"); break;
            case '\b': append("\\b"); break;
            case '\f': append("\\f"); break;
            case '\n': append("\\n"); break;
            case '\r': append("\\r"); break;
            case '\t': append("\\t"); break;
            default: {
                static const char hex[] = "0123456789abcdef";
                const char code[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                append(std::string_view(code, sizeof code));
            }
            }
        }
        append(utf8.substr(from));
    }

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

    // Upper case, without braces.
    void uuid(const QUuid &id)
    {
        static const char hex[] = "0123456789ABCDEF";
        const QByteArray bytes = id.toRfc4122();
        char text[38];
        size_t at = 0;
        text[at++] = '"';
        for (int i = 0; i < 16; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10)
                text[at++] = '-';
            const auto byte = static_cast<unsigned char>(bytes[i]);
            text[at++] = hex[byte >> 4];
            text[at++] = hex[byte & 0xF];
        }
        text[at++] = '"';
        append(std::string_view(text, at));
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
            failed_ = true;
            return;
        }
        char text[32];
        const char *end = rapidjson::internal::dtoa(value, text);
        append(std::string_view(text, size_t(end - text)));
    }

    bool failed() const { return failed_; }

    QByteArray take()
    {
        bytes_.truncate(at_ - bytes_.data());
        at_ = end_ = nullptr;
        return std::move(bytes_);
    }

private:
    void grow(size_t needed)
    {
        const qsizetype used = at_ ? at_ - bytes_.data() : 0;
        bytes_.resize(std::max<qsizetype>(used + qsizetype(needed), 2 * bytes_.size())); // new bytes are left as they are
        at_ = bytes_.data() + used;
        end_ = bytes_.data() + bytes_.size();
    }

    QByteArray bytes_;
    char *at_ = nullptr;
    char *end_ = nullptr;
    bool failed_ = false;
};

// The escaped texts the writer uses more than once: each folder's path (for its key, its "path",
// its parent's subfolders and its files' paths), and the keys.
class EscapedTexts {
public:
    explicit EscapedTexts(const IndexData &index)
        : index_(index)
        , folders_(index.folderCount())
    {
    }

    // The folder's path escaped, without quotes.
    std::string_view folder(IndexData::Id folder)
    {
        std::string &text = folders_[folder];
        if (text.empty() && !index_.folderPath(folder).isEmpty()) {
            Output out;
            const QByteArray utf8 = index_.folderPath(folder).toUtf8();
            out.escaped(std::string_view(utf8.constData(), size_t(utf8.size())));
            const QByteArray escaped = out.take();
            text.assign(escaped.constData(), size_t(escaped.size()));
        }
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
        if (text.empty()) {
            Output quoted;
            quoted.string(index_.keyText(key));
            const QByteArray bytes = quoted.take();
            text.assign(bytes.constData(), size_t(bytes.size()));
        }
        out.append(text);
    }

private:
    const IndexData &index_;
    std::vector<std::string> folders_;
    std::vector<std::string> keys_;
};

// A file path as its "file:" URL spells it: bytes outside the path's plain characters as %XX.
// Only absolute paths that do not start with "//" are spelled here; others go through QUrl.
bool isPlainURLByte(unsigned char c)
{
    return c > 0x20 && c < 0x7F && !std::strchr("\"#%<>?\\^`{|}", c);
}

void writeURL(Output &out, const QString &path)
{
    if (!path.startsWith(u'/') || path.startsWith(QStringLiteral("//"))) {
        out.string(QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded(QUrl::FullyEncoded)));
        return;
    }
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = path.toUtf8();
    out.append("\"file:\\/\\/");
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '/') {
            out.append("\\/");
        } else if (isPlainURLByte(byte)) {
            out.put(c);
        } else {
            const char code[] = {'%', hex[byte >> 4], hex[byte & 0xF]};
            out.append(std::string_view(code, sizeof code));
        }
    }
    out.put('"');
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
        // The path in UTF-16 for its id and URL, made in a buffer that every file reuses.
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
        writeURL(out_, path_);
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

QByteArray encode(const IndexData &index, double lastUpdate)
{
    Output out;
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
    out.string(std::string_view(CacheFileFormat::currentVersion));
    out.put('}');
    if (out.failed())
        return {};
    return out.take();
}

} // namespace PreviousCacheWriter
