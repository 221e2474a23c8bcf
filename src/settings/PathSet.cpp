#include "settings/PathSet.h"

namespace PathSet {

bool containsPathOrAncestor(const QString &path, const QSet<QString> &set)
{
    if (set.isEmpty())
        return false;
    if (set.contains(path))
        return true;
    // One copy of the path, cut back in place to each ancestor in turn.
    QString ancestor = path;
    qsizetype end = path.size();
    while (end > 0) {
        const qsizetype slash = QStringView(path).first(end).lastIndexOf(u'/');
        if (slash <= 0)
            return false;
        ancestor.truncate(slash);
        if (set.contains(ancestor))
            return true;
        end = slash;
    }
    return false;
}

} // namespace PathSet
