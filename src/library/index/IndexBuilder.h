#pragma once

#include "library/index/IndexData.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>

// Gathers what one scan finds, away from the store's live maps (directoryIndex, searchIndex,
// keywordIndex and fileIndex; no groupRoots). The scan that made it installs it in one step.
// Thread rules: those of the scan that fills it.
class IndexBuilder {
public:
    IndexBuilder()
        : data_(std::make_unique<IndexData>())
    {
    }

    IndexData &data() { return *data_; }
    const IndexData &data() const { return *data_; }
    std::unique_ptr<IndexData> take() { return std::exchange(data_, std::make_unique<IndexData>()); }

    // The folders a walk could not read although they are there (permissions, I/O errors), by
    // the collection it walked them for: nothing below them is in the builder.
    void addUnreadable(const QUuid &groupID, const QString &folderPath) { unreadable_[groupID].append(folderPath); }
    const QMap<QUuid, QStringList> &unreadable() const { return unreadable_; }

private:
    std::unique_ptr<IndexData> data_;
    QMap<QUuid, QStringList> unreadable_;
};
