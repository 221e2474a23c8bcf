#pragma once

#include <QString>

// Texts shared by the editor cards. Pure functions; any thread.
namespace EditorText {

// The item's name as the headers show it: without its extension for a file when extensions are
// hidden; a folder keeps its whole name.
QString displayName(const QString &itemName, bool isDirectory, bool hideFileExtensions);
// The header's subtitle: the display name, then "  +<n> more" for the other edited items.
QString subtitle(const QString &displayName, qsizetype pathCount);
// A tooltip that shows the text as it stands, never as markup.
QString plainToolTip(const QString &text);
// A title as menu or button text: "&" marks a shortcut letter there, so each is doubled.
QString actionText(const QString &title);

} // namespace EditorText
