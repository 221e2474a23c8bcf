/*
 * Answers reads by display place from one of two stores, compact file rows or ready-made nodes. A
 * read maps the place through the optional order list to a base place, and whether the node list
 * is empty decides which store it goes to. Filtering and reordering return new rows and leave this
 * object as it was.
 */
#include "browser/screen/SearchResultRows.h"

#include "library/index/StableFileID.h"

SearchResultRows::SearchResultRows(FileRows files)
    : files_(std::move(files))
{
}

SearchResultRows::SearchResultRows(QList<LightweightNode> nodes)
    : nodes_(std::move(nodes))
{
}

SearchResultRows::SearchResultRows(std::initializer_list<LightweightNode> nodes)
    : nodes_(nodes)
{
}

qsizetype SearchResultRows::size() const
{
    return order_ ? qsizetype(order_->size()) : baseSize();
}

LightweightNode SearchResultRows::at(qsizetype i) const
{
    const qsizetype base = baseOf(i);
    return nodes_.isEmpty() ? LightweightNode::file(files_.at(base)) : nodes_.at(base);
}

QString SearchResultRows::pathAt(qsizetype i) const
{
    const qsizetype base = baseOf(i);
    return nodes_.isEmpty() ? files_.pathAt(base) : nodes_.at(base).path;
}

QString SearchResultRows::nameAt(qsizetype i) const
{
    const qsizetype base = baseOf(i);
    return nodes_.isEmpty() ? files_.nameAt(base) : nodes_.at(base).name;
}

bool SearchResultRows::isDirectoryAt(qsizetype i) const
{
    return !nodes_.isEmpty() && nodes_.at(baseOf(i)).isDirectory;
}

QUuid SearchResultRows::idAt(qsizetype i) const
{
    return nodes_.isEmpty() ? stableFileID(files_.pathAt(baseOf(i))) : nodes_.at(baseOf(i)).id;
}

SearchResultRows SearchResultRows::picked(std::vector<quint32> places) const
{
    SearchResultRows rows = *this;
    // The given places count in the current display order, so they are translated to base places
    // before they replace it: with an order of {4, 2, 7}, picking {2, 0} stores {7, 4}.
    if (order_) {
        for (quint32 &place : places)
            place = (*order_)[place];
    }
    rows.order_ = std::make_shared<const std::vector<quint32>>(std::move(places));
    return rows;
}

SearchResultRows SearchResultRows::excludingPaths(const QSet<QString> &paths) const
{
    if (paths.isEmpty() || isEmpty())
        return *this;
    // The stores know nothing of the order list, so filtering one directly would bring back
    // left-out rows and lose the order.
    if (order_)
        return keeping([&](const QString &path) { return !paths.contains(path); });
    if (!nodes_.isEmpty())
        return SearchResultRows(nodesExcludingPaths(nodes_, paths));
    return SearchResultRows(files_.excludingPaths(paths));
}

QList<LightweightNode> SearchResultRows::toList() const
{
    QList<LightweightNode> nodes;
    nodes.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        nodes.append(at(i));
    return nodes;
}
