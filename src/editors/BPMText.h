#pragma once

#include <QString>

#include <optional>

// The text rules of the BPM fields of the editors. Pure functions; any thread.
namespace BPMText {

inline constexpr qsizetype maxLength = 3;

// The first three characters of the text that count as numbers (Unicode numeric characters,
// not only 0 to 9), in order.
QString filtered(const QString &text);
// The text as a decimal integer: an optional sign and ASCII digits; nothing for an empty text,
// any other character (a numeral of another script) or an overflow.
std::optional<qint64> value(const QString &text);

} // namespace BPMText
