#pragma once

#include <QList>
#include <QUrl>

// Shows files and folders in the desktop's file manager by opening the folders that hold them.
namespace FileManagerReveal {

// The folders holding the local items, each once, in the order of the items.
QList<QUrl> containingFolders(const QList<QUrl> &items);

// Opens each containing folder of the items in the file manager.
void reveal(const QList<QUrl> &items);

} // namespace FileManagerReveal
