#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Bookmark data names a root folder so that it can be reached again in later runs: the UTF-8
// bytes of the folder's absolute, normalised path. Equal bookmarks are equal bytes.
namespace Bookmark {

struct Created {
    QByteArray data;
    QString error; // empty on success
    bool ok() const { return error.isEmpty(); }
};

struct Resolved {
    QString path;  // the folder, when resolution succeeded
    QString error; // why it failed, empty on success
    bool stale = false;
    bool ok() const { return error.isEmpty(); }
};

// Fails when the folder does not exist or is not a folder.
Created create(const QString &folderPath);

// Succeeds when the folder exists, is a folder and is not inside a trash folder, wherever it
// lies. A folder that is not there below a drive folder at which nothing is mounted fails as on
// a drive that is not mounted; elsewhere as not found. The folders of its path are looked up one
// call each, from the top; `answered` runs after each call that returned, so that a caller
// can tell a share that answers slowly from one that does not answer at all.
Resolved resolve(const QByteArray &data, const std::function<void()> &answered = {});

// The path recorded in the data, without resolving it; nullopt when the data holds none.
std::optional<QString> storedPath(const QByteArray &data);

// Held around the use of a root folder. Linux needs no grant, so it only marks the span.
class AccessScope {
public:
    explicit AccessScope(const QString &path)
        : path_(path)
    {
    }
    const QString &path() const { return path_; }

private:
    QString path_;
};

} // namespace Bookmark
