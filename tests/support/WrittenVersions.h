#pragma once

#include "platform/PropertyList.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QVariantMap>

#include <mutex>

// Every version of a property-list file that SafeFile puts in place while this lives, read from
// the new file just before it replaces the old one: how many writes there were and what each
// one held, not only what the file holds in the end. A version that does not decode is recorded
// empty. Uses SafeFile's fault injection (none is injected), so one at a time.
// Thread rules: the writes may come from any thread; versions() from any.
class WrittenVersions {
public:
    explicit WrittenVersions(const QString &path)
        : file_(path)
    {
        SafeFile::setFaultForTesting([this](SafeFile::Step step, const QString &target) {
            if (step == SafeFile::Step::Rename && QFileInfo(target).absoluteFilePath() == file_.absoluteFilePath())
                record();
            return 0;
        });
    }
    ~WrittenVersions() { SafeFile::setFaultForTesting({}); }
    WrittenVersions(const WrittenVersions &) = delete;
    WrittenVersions &operator=(const WrittenVersions &) = delete;

    QList<QVariantMap> versions() const
    {
        std::lock_guard lock(mutex_);
        return versions_;
    }

private:
    // Writes are one at a time for a file, so the new file beside it is the one being put in place.
    void record()
    {
        const QDir folder = file_.dir();
        const QStringList news = folder.entryList({file_.fileName() + QStringLiteral(".tmp-*")}, QDir::Files | QDir::Hidden);
        QFile written(folder.filePath(news.value(0)));
        QVariantMap version;
        if (news.size() == 1 && written.open(QIODevice::ReadOnly))
            version = PropertyList::decode(written.readAll()).value_or(QVariant()).toMap();
        std::lock_guard lock(mutex_);
        versions_.append(version);
    }

    const QFileInfo file_;
    mutable std::mutex mutex_;
    QList<QVariantMap> versions_;
};
