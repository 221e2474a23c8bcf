/*
 * Cuts text into lower-case search tokens and does the string arithmetic on paths that decides
 * which folders supply keywords. Both token walkers try a cheap ASCII route first and fall back to
 * full Unicode folding, and the two routes must agree on plain ASCII text. Tokens reach the caller
 * through a sink as views into a buffer that is reused or freed afterwards, so a sink that keeps
 * one must copy it. The path helpers return views into their argument and never touch the disk.
 */
#include "library/index/IndexTokens.h"

#include "settings/NameText.h"

#include <QChar>

#include <algorithm>

namespace IndexTokens {
namespace {

bool isAsciiAlphanumeric(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Names are mostly plain ASCII: split and lower-case them without the Unicode machinery.
bool forEachAsciiToken(QStringView text, int minimumLength, const std::function<void(std::string_view)> &sink)
{
    // The whole text is checked before the first token goes out, so a false return means the sink
    // saw nothing and the caller can start again without duplicates.
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    std::string token;
    auto flush = [&] {
        // In ASCII a letter or digit is one byte and one grapheme cluster, so the byte count
        // serves as the length.
        if (!token.empty() && qsizetype(token.size()) >= minimumLength)
            sink(token);
        token.clear();
    };
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (isAsciiAlphanumeric(u))
            token.push_back(char(u >= u'A' && u <= u'Z' ? u + 32 : u));
        else
            flush();
    }
    flush();
    return true;
}

} // namespace

void forEachToken(QStringView text, int minimumLength, const std::function<void(std::string_view)> &sink)
{
    if (forEachAsciiToken(text, minimumLength, sink))
        return;
    // Folding can change the text's length, so every index below refers to the folded copy, which
    // must outlive the views into it.
    const QString folded = text.toString().toLower().normalized(QString::NormalizationForm_C);
    QStringView rest(folded);
    qsizetype start = -1;
    auto flush = [&](qsizetype end) {
        if (start < 0)
            return;
        const QStringView token = rest.mid(start, end - start);
        start = -1;
        // Counting clusters is skipped for a minimum of 1, since a started token holds at least
        // one character.
        if (minimumLength > 1 && NameText::graphemeCount(token) < minimumLength)
            return;
        const QByteArray utf8 = token.toUtf8();
        sink(std::string_view(utf8.constData(), size_t(utf8.size())));
    };
    qsizetype i = 0;
    while (i < rest.size()) {
        char32_t c = rest[i].unicode();
        qsizetype width = 1;
        // A surrogate pair is classified as one code point and stepped over whole; a lone
        // surrogate is tested as it stands.
        if (QChar::isHighSurrogate(c) && i + 1 < rest.size() && rest[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(rest[i], rest[i + 1]);
            width = 2;
        }
        if (NameText::isAlphanumeric(c)) {
            if (start < 0)
                start = i;
        } else {
            flush(i);
        }
        i += width;
    }
    flush(rest.size());
}

void forEachToken(std::string_view utf8, int minimumLength, const std::function<void(std::string_view)> &sink)
{
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        forEachToken(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), minimumLength, sink);
        return;
    }
    // As forEachAsciiToken, on the bytes themselves.
    char token[256];
    // Counts the token's full length, even past the buffer. A token of 256 bytes still fits; byte
    // 257 moves the first 256 into longToken, which then takes the rest.
    size_t length = 0;
    std::string longToken;
    const auto flush = [&] {
        if (length > 0 && qsizetype(length) >= minimumLength)
            sink(length <= sizeof token ? std::string_view(token, length) : std::string_view(longToken));
        length = 0;
        longToken.clear();
    };
    for (const char c : utf8) {
        if (!isAsciiAlphanumeric(char16_t(c))) {
            flush();
            continue;
        }
        const char lower = asciiLower(c);
        if (length < sizeof token) {
            token[length] = lower;
        } else {
            if (length == sizeof token)
                longToken.assign(token, length);
            longToken.push_back(lower);
        }
        ++length;
    }
    flush();
}

QSet<QString> tokenize(QStringView text, int minimumLength)
{
    QSet<QString> tokens;
    forEachToken(text, minimumLength, [&](std::string_view token) {
        tokens.insert(QString::fromUtf8(token.data(), qsizetype(token.size())));
    });
    return tokens;
}

QStringView keywordText(QStringView folderPath, QStringView rootPath)
{
    // For root "/music/Drums" the base is "/music", so folder "/music/Drums/Kicks" yields
    // "/Drums/Kicks", and the root's own name stays in.
    const QStringView base = deletingLastPathComponent(rootPath);
    if (!base.isEmpty() && base != u"/" && folderPath.startsWith(base))
        return folderPath.mid(base.size());
    return folderPath;
}

QSet<QString> pathKeywords(QStringView filePath, QStringView rootPath)
{
    return tokenize(keywordText(deletingLastPathComponent(filePath), rootPath), 1);
}

QStringView deletingLastPathComponent(QStringView path)
{
    // Trailing slashes go first, so "/a/b/" gives "/a", as "/a/b" does.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return path.left(0);
    if (slash == 0)
        return path.left(1);
    QStringView parent = path.left(slash);
    // Doubled separators leave a slash at the end: "/a//b" is cut to "/a/", then to "/a".
    while (parent.size() > 1 && parent.endsWith(u'/'))
        parent.chop(1);
    return parent;
}

QStringView lastPathComponent(QStringView path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString appendingPathComponent(QStringView folder, QStringView name)
{
    if (folder.isEmpty())
        return name.toString();
    QString path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    if (!folder.endsWith(u'/'))
        path.append(u'/');
    path.append(name);
    return path;
}

QString displayName(QStringView path)
{
    return lastPathComponent(path).toString();
}

bool isPathUnder(QStringView path, QStringView root)
{
    if (root.isEmpty())
        return false;
    if (path == root)
        return true;
    if (root.endsWith(u'/'))
        return path.startsWith(root);
    // The size test keeps the index in range, and the slash test keeps "/a/bc" from counting as
    // below "/a/b".
    return path.size() > root.size() && path.startsWith(root) && path[root.size()] == u'/';
}

} // namespace IndexTokens
