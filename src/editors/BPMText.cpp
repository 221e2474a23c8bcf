/*
 * Reduces typed text to a few numeric characters and reads text as an integer, leaving code points
 * and parsing to NameText.
 */
#include "editors/BPMText.h"

#include "settings/NameText.h"

#include <QChar>

namespace BPMText {

QString filtered(const QString &text)
{
    QString result;
    qsizetype kept = 0;
    // Steps by whole code points, so a surrogate pair is never split: "a1b234" gives "123".
    for (qsizetype i = 0; i < text.size() && kept < maxLength;) {
        const NameText::CodePoint point = NameText::codePointAt(text, i);
        if (QChar::isNumber(point.value)) {
            result.append(QStringView(text).sliced(i, point.length));
            ++kept;
        }
        i += point.length;
    }
    return result;
}

std::optional<qint64> value(const QString &text)
{
    return NameText::parseInteger(text);
}

} // namespace BPMText
