/*
 * Makes a raw string a one-line name, counting its length in graphemes so that a cut never splits
 * a user-perceived character.
 */
#include "workspaces/WorkspaceName.h"

#include "settings/NameText.h"

namespace WorkspaceName {

QString cleaned(const QString &name)
{
    QString value = name;
    for (QChar &c : value) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    value = value.trimmed();
    // The cut can end on a blank, hence the second trim.
    if (NameText::graphemeCount(value) > maxLength)
        value = NameText::graphemePrefix(value, maxLength).toString().trimmed();
    return value;
}

} // namespace WorkspaceName
