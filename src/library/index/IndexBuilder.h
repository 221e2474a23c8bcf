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
    // The folders a walk passed by because the mount they lie on did not answer (a share that
    // stopped), by collection: nothing at or below them is in the builder. A root among them
    // was passed by whole.
    void addPassedBy(const QUuid &groupID, const QString &path) { passedBy_[groupID].append(path); }
    const QMap<QUuid, QStringList> &passedBy() const { return passedBy_; }
    // Takes what another builder could not read or passed by.
    void addLeftOut(const IndexBuilder &other)
    {
        for (auto it = other.unreadable_.cbegin(); it != other.unreadable_.cend(); ++it)
            unreadable_[it.key()].append(it.value());
        for (auto it = other.passedBy_.cbegin(); it != other.passedBy_.cend(); ++it)
            passedBy_[it.key()].append(it.value());
    }

private:
    std::unique_ptr<IndexData> data_;
    QMap<QUuid, QStringList> unreadable_;
    QMap<QUuid, QStringList> passedBy_;
};
