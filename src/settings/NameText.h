#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Small readers of file and folder names shared by the BPM, key and tag-name rules.
// "Characters" here are user-perceived characters (grapheme clusters), never code units.
namespace NameText {

// The number of user-perceived characters in the text.
qsizetype graphemeCount(QStringView text);

// The first `count` user-perceived characters of the text (all of it when it is shorter).
QStringView graphemePrefix(QStringView text, qsizetype count);

// The text as a decimal integer: an optional sign and ASCII digits, nothing else; nullopt when
// it is empty, holds anything else or does not fit 64 bits.
std::optional<qint64> parseInteger(QStringView text);

// The name without its last extension: everything from the last "." on, unless that dot is the
// name's first character (a hidden name has no extension).
QStringView withoutExtension(QStringView name);

// Letters, marks and digits of every script (the Unicode alphanumerics).
bool isAlphanumeric(char32_t codePoint);

// The code point at index `i` (a surrogate pair read as one) and how many code units it takes.
struct CodePoint {
    char32_t value;
    qsizetype length;
};
CodePoint codePointAt(QStringView text, qsizetype i);

} // namespace NameText
