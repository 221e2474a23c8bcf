#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

#include <functional>
#include <string>
#include <string_view>

// The token rules of the name and folder-keyword indexes, and the path arithmetic they use.
namespace IndexTokens {

// A byte lower-cased as plain ASCII ("A".."Z" to "a".."z"); every other byte as it is. Qt
// lower-cases plain ASCII the same way.
constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The lower-cased, NFC-normalised tokens of a text, split at every character that is not a
// letter, mark or number; pieces shorter than minimumLength grapheme clusters are dropped.
QSet<QString> tokenize(QStringView text, int minimumLength = 1);

// The same tokens as UTF-8, each passed to the sink once per occurrence (duplicates are not
// merged). The indexes keep their vocabulary in this form.
void forEachToken(QStringView text, int minimumLength, const std::function<void(std::string_view)> &sink);
// The same for a UTF-8 text.
void forEachToken(std::string_view utf8, int minimumLength, const std::function<void(std::string_view)> &sink);

// The folder keywords of a file below a root: the tokens of the root's own name and of every
// folder between the root and the file, never of the folders above the root.
QSet<QString> pathKeywords(QStringView filePath, QStringView rootPath);

// The keyword text of pathKeywords for a file's folder: the folder path from the root's own
// name on, or the whole folder path when the root lies directly below "/".
QStringView keywordText(QStringView folderPath, QStringView rootPath);

// "/a/b/c" -> "/a/b", "/a" -> "/", "/" -> "/", "a" -> "".
QStringView deletingLastPathComponent(QStringView path);
// The text after the last "/" ("" for a path ending in "/").
QStringView lastPathComponent(QStringView path);
// The folder path with the name appended as one more component.
QString appendingPathComponent(QStringView folder, QStringView name);
// What a file or folder shows: its last path component as it is on disk.
QString displayName(QStringView path);

// True when the path equals the root or starts with the root followed by "/" (a root already
// ending in "/" is used as the prefix unchanged). Exact, case-sensitive.
bool isPathUnder(QStringView path, QStringView root);

} // namespace IndexTokens
