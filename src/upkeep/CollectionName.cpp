/*
 * Tidies collection names, measuring length in graphemes.
 */
#include "upkeep/CollectionName.h"

#include "settings/NameText.h"

namespace CollectionName {

QString trimmed(const QString &name)
{
    return name.trimmed();
}

QString limited(const QString &name, bool capitalize)
{
    QString value = name;
    for (QChar &c : value) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    // Counted after the replacement, since "\r\n" is one grapheme but two spaces are two.
    if (NameText::graphemeCount(value) > maxLength)
        value = NameText::graphemePrefix(value, maxLength).toString();
    if (capitalize && !value.isEmpty()) {
        const NameText::CodePoint first = NameText::codePointAt(value, 0);
        // Takes the whole code point, which may fill two UTF-16 units; its upper case can be
        // longer, as "ß" gives "SS".
        const QString upper = QString::fromUcs4(&first.value, 1).toUpper();
        value.replace(0, first.length, upper);
    }
    return value;
}

} // namespace CollectionName
