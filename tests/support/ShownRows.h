#pragma once

#include "browser/tree/TreeRow.h"

#include <QString>

#include <optional>
#include <vector>

// The row of the file or folder of that name among the rows a tree list shows.
inline std::optional<TreeRow> shownRow(const std::vector<TreeRow> &rows, const QString &name)
{
    for (const TreeRow &candidate : rows) {
        if (candidate.kind == TreeRow::Kind::Node && candidate.node.name == name)
            return candidate;
    }
    return std::nullopt;
}
