#pragma once

#include "library/index/IndexData.h"
#include "library/store/CacheFileFormat.h"
#include "library/store/CacheIndexStore.h"
#include "TempDir.h"

#include <QFile>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

// An index made in memory the way a walk of one root files it: folders right below the root,
// each with its files, every file in the collection's name tokens and folder keywords.
class MemoryLibrary {
public:
    struct File {
        QString component; // the last component of its path
        QString name; // as shown
        std::optional<qint64> bpm;
        std::optional<QString> key;
        std::optional<double> duration;
    };

    MemoryLibrary(const QUuid &group, const QString &root)
        : index_(std::make_unique<IndexData>())
        , group_(group)
        , root_(root)
    {
        index_->groupRoots[group] = {root};
    }

    void addFolder(const QString &folderName, const std::vector<File> &files)
    {
        const QString folder = root_ + u'/' + folderName;
        IndexData::FolderRecord record;
        for (const File &made : files) {
            const IndexData::Id file = index_->addFileRecord(index_->internFilePath(folder + u'/' + made.component), made.name,
                                                             made.bpm, made.key, made.duration);
            record.files.push_back(file);
            index_->addToTokenIndexes(file, group_, index_->keywordTokens(folder, root_));
        }
        rootRecord_.subdirectories.push_back(index_->internFolder(folder));
        index_->setFolderRecord(index_->internFolder(folder), std::move(record));
    }

    // The index, with the root's record filed.
    std::unique_ptr<IndexData> finish()
    {
        index_->setFolderRecord(index_->internFolder(root_), std::move(rootRecord_));
        return std::move(index_);
    }

private:
    std::unique_ptr<IndexData> index_;
    QUuid group_;
    QString root_;
    IndexData::FolderRecord rootRecord_;
};

// A store that loaded the cache file of an index made in memory, as at start-up.
struct LoadedIndex {
    TempDir dir;
    CacheIndexStore store{dir.filePath(QStringLiteral("SearchIndex.json"))};
    bool loaded = false;

    explicit LoadedIndex(const IndexData &index)
    {
        QFile file(dir.filePath(QStringLiteral("SearchIndex.json")));
        if (file.open(QIODevice::WriteOnly) && file.write(CacheFileFormat::encode(index, 1)) > 0) {
            file.close();
            loaded = store.loadCache().hasData;
        }
    }
};
