#pragma once

#include <QSet>
#include <QString>

// Sets of paths in which a folder stands for everything below it.
namespace PathSet {

// True when the set holds the path itself or one of its ancestor folders. Comparison is exact
// and case-sensitive; the root "/" is never taken as an ancestor, so a set holding only "/"
// hides nothing but "/" itself.
bool containsPathOrAncestor(const QString &path, const QSet<QString> &set);

} // namespace PathSet
