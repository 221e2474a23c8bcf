/*
 * Builds the strings the editor cards show, keeping no state between calls. A card passes the
 * result of displayName on to subtitle.
 */
#include "editors/EditorText.h"

#include "settings/NameText.h"

namespace EditorText {

QString displayName(const QString &itemName, bool isDirectory, bool hideFileExtensions)
{
    if (isDirectory || !hideFileExtensions)
        return itemName;
    return NameText::withoutExtension(itemName).toString();
}

QString subtitle(const QString &displayName, qsizetype pathCount)
{
    // The count includes the named item itself, so three paths give "+2 more".
    if (pathCount < 2)
        return displayName;
    return displayName + QStringLiteral("  +") + QString::number(pathCount - 1) + QStringLiteral(" more");
}

QString plainToolTip(const QString &text)
{
    // Wrapping an empty text would make it non-empty, and Qt shows no tooltip only for an empty
    // string.
    if (text.isEmpty())
        return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString actionText(const QString &title)
{
    QString text = title;
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace EditorText
