#include "library/scan/DirectoryListing.h"

#include "library/index/CacheDate.h"
#include "library/index/IndexTokens.h"
#include "platform/FileThreads.h"
#include "platform/MountGate.h"
#include "platform/TrueMount.h"
#include "platform/Logging.h"
#include "platform/MountTable.h"

#include <QFile>
#include <QStringDecoder>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DirectoryListing {
namespace {

std::atomic<bool> faultSet = false;
std::mutex faultMutex;
std::function<int(const QString &, int)> faultHook;

int injectedFault(const QString &folderPath, int step)
{
    if (!faultSet.load(std::memory_order_relaxed))
        return 0;
    std::lock_guard lock(faultMutex);
    return faultHook ? faultHook(folderPath, step) : 0;
}

int openFolder(const QString &folderPath)
{
    if (const int fault = injectedFault(folderPath, openStep)) {
        errno = fault;
        return -1;
    }
    const int folder = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    FileThreads::heard(); // on a lane's thread, the folder's mount answered
    errno = error;
    return folder;
}

std::optional<QString> decodeName(const char *name)
{
    // Most names are ASCII, which needs no decoder.
    size_t length = 0;
    while (name[length] != '\0' && static_cast<unsigned char>(name[length]) < 0x80)
        ++length;
    if (name[length] == '\0')
        return QString::fromLatin1(name, qsizetype(length));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder(QByteArrayView(name));
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// What an examined item is. A regular file on a file system the kernel makes up (a link to
// /proc/kmsg, /proc/self/mem, a file in /sys) is no file to list: reading one may take what it
// gives from every other reader, or never end.
Kind kindOfExamined(const struct stat &info, VirtualDevices &virtualDevices)
{
    if (S_ISDIR(info.st_mode))
        return Kind::Folder;
    return S_ISREG(info.st_mode) && !virtualDevices.holds(info.st_dev) ? Kind::File : Kind::Other;
}

// Where a listed folder truly is, for telling which of its entries lead to another mount: its
// path with every link resolved (from the open folder itself, which asks no file system) and the
// mount the listing's calls are on. Found at the first entry that needs them.
class FolderPlace {
public:
    FolderPlace(int folder, const QString &folderPath)
        : folder_(folder)
        , folderPath_(folderPath)
    {
    }

    // The mount the entry leads to when it is not the folder's own: a mount point, or (for a
    // link) one its target lies on. Empty when it stays on the folder's mount, or leads to a file
    // system the kernel makes up, which answers at once (and whose items are never listed).
    QString elsewhere(const char *name, bool link)
    {
        find();
        if (mount_.isEmpty())
            return {};
        const QString path = IndexTokens::appendingPathComponent(truePath_, QFile::decodeName(name));
        QString other;
        if (table_->isMountPoint(path) || (!link && table_->learns() && isMountRoot(name))) {
            other = path;
            if (!table_->isMountPoint(path))
                MountTable::learnMountPoint(path);
        } else if (link) {
            const TrueMount::Step step = TrueMount::walk(*table_, path, mount_, [] { FileThreads::heard(); });
            if (step.mount != mount_)
                other = step.mount;
        }
        return table_->isVirtualMountPoint(other) ? QString() : other;
    }

private:
    // Whether the entry is the root of a mount, told from what the kernel holds (asking no file
    // system): for a table that learns its mounts as they are met.
    bool isMountRoot(const char *name) const
    {
        struct statx status {};
        return ::statx(folder_, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_TYPE, &status) == 0
            && (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (status.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    }

    void find()
    {
        if (table_)
            return;
        table_ = MountTable::current();
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder_);
        QByteArray target(4096, Qt::Uninitialized);
        const ssize_t got = ::readlink(link, target.data(), size_t(target.size()));
        if (got > 0 && got < target.size()) {
            target.truncate(got);
            truePath_ = QFile::decodeName(target);
        } else {
            truePath_ = folderPath_;
        }
        mount_ = FileThreads::currentMount();
        if (mount_.isEmpty())
            mount_ = table_->mountPointOf(truePath_);
    }

    int folder_;
    const QString &folderPath_;
    std::optional<MountTable> table_;
    QString truePath_;
    QString mount_;
};

// What an entry is, links followed; nullopt when it is gone or a broken link. `link` tells
// whether the entry itself is a symbolic link. Without `followLinks` a link is Unknown, its
// target never looked at. An entry that leads to another mount is Unknown, that mount in
// `elsewhere`, and is never looked at.
std::optional<Kind> kindOf(int folder, const dirent64 &entry, bool &link, VirtualDevices &virtualDevices,
                           FolderPlace &place, QString &elsewhere, bool followLinks = true)
{
    link = entry.d_type == DT_LNK;
    switch (entry.d_type) {
    case DT_DIR:
        elsewhere = place.elsewhere(entry.d_name, false);
        return elsewhere.isEmpty() ? Kind::Folder : Kind::Unknown;
    case DT_REG:
        return Kind::File;
    case DT_LNK:
    case DT_UNKNOWN: {
        if (link && !followLinks)
            return Kind::Unknown;
        // A mount point is never looked at from here, nor what a link leads to on another mount.
        elsewhere = place.elsewhere(entry.d_name, link);
        if (!elsewhere.isEmpty())
            return Kind::Unknown;
        struct stat info {};
        // A file system that gives no types: the entry itself first, its target only for a link.
        int examined = link ? fstatat(folder, entry.d_name, &info, 0) : fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW);
        if (examined == 0 && S_ISLNK(info.st_mode)) {
            link = true;
            FileThreads::heard();
            if (!followLinks)
                return Kind::Unknown;
            elsewhere = place.elsewhere(entry.d_name, true);
            if (!elsewhere.isEmpty())
                return Kind::Unknown;
            examined = fstatat(folder, entry.d_name, &info, 0);
        }
        const int error = errno;
        FileThreads::heard();
        errno = error;
        if (examined != 0) {
            // Gone meanwhile, or a broken link; anything else only means it cannot be checked.
            if (errno == ENOENT || errno == ENOTDIR)
                return std::nullopt;
            return Kind::Unknown;
        }
        return kindOfExamined(info, virtualDevices);
    }
    default:
        return Kind::Other;
    }
}

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A folder's entries read straight from the kernel, many to a call into a buffer of the
// reader's own: unlike readdir, no lock is taken for each entry, and a folder of thousands of
// entries takes a few calls.
class FolderEntries {
public:
    explicit FolderEntries(const QString &folderPath)
        : path_(folderPath)
        , descriptor_(openFolder(folderPath))
        , error_(descriptor_ < 0 ? errno : 0)
    {
    }
    ~FolderEntries()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    FolderEntries(const FolderEntries &) = delete;
    FolderEntries &operator=(const FolderEntries &) = delete;

    bool opened() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    // The errno of an opening or a read that failed: the entries handed out so far (if any) are
    // only part of the folder.
    int error() const { return error_; }

    // The next entry, "." and ".." included; nullptr at the end, or where the folder cannot be
    // read further (error() tells which).
    const dirent64 *next()
    {
        if (at_ == filled_) {
            if (error_)
                return nullptr;
            const int fault = injectedFault(path_, reads_++);
            const ssize_t got = fault ? -1 : ::getdents64(descriptor_, buffer_.get(), bufferBytes);
            if (got < 0)
                error_ = fault ? fault : errno;
            FileThreads::heard(); // a batch of names: the mount answered
            if (got <= 0)
                return nullptr;
            at_ = 0;
            filled_ = size_t(got);
        }
        const auto *entry = reinterpret_cast<const dirent64 *>(buffer_.get() + at_);
        at_ += entry->d_reclen;
        return entry;
    }

private:
    static constexpr size_t bufferBytes = size_t(64) << 10;
    QString path_;
    int descriptor_;
    std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(bufferBytes);
    size_t at_ = 0;
    size_t filled_ = 0;
    int reads_ = 0;
    int error_ = 0;
};

// A listing cut short is no listing: the entries read before the error would pass for the whole
// folder, and what is missing from them for gone.
bool readToTheEnd(const FolderEntries &folder, const QString &folderPath)
{
    if (!folder.error())
        return true;
    qCWarning(lcLibrary).noquote()
        << QStringLiteral("Error reading directory %1: %2").arg(folderPath, qt_error_string(folder.error()));
    return false;
}

} // namespace

std::optional<FolderIdentity> identify(const QString &folderPath)
{
    struct stat info {};
    const int examined = ::stat(QFile::encodeName(folderPath).constData(), &info);
    FileThreads::heard();
    if (examined != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FolderIdentity{info.st_dev, info.st_ino, CacheDate::fromTimespec(info.st_mtim)};
}

std::optional<Kind> itemKind(const QString &path, VirtualDevices &virtualDevices)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? std::nullopt : std::optional(Kind::Unknown);
    return kindOfExamined(info, virtualDevices);
}

std::optional<quint64> itemInode(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return quint64(info.st_ino);
}

int failure(const QString &folderPath)
{
    struct stat info {};
    if (::stat(QFile::encodeName(folderPath).constData(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    // A folder that opens may still fail to be read to its end.
    FolderEntries folder(folderPath);
    while (folder.opened() && folder.next()) {
    }
    return folder.error();
}

QString failureReason(const QString &folderPath)
{
    const int error = failure(folderPath);
    return error ? qt_error_string(error) : QString();
}

std::optional<std::vector<Entry>> list(const QString &folderPath, const std::function<void(const QByteArray &)> &invalidName,
                                       bool followLinks)
{
    FolderEntries folder(folderPath);
    if (!folder.opened())
        return std::nullopt;
    std::vector<Entry> entries;
    entries.reserve(32); // most folders hold a few dozen entries: spares most regrowing
    VirtualDevices virtualDevices;
    FolderPlace place(folder.descriptor(), folderPath);
    while (const dirent64 *entry = folder.next()) {
        const char *name = entry->d_name;
        if (isDotOrDotDot(name))
            continue;
        std::optional<QString> decoded = decodeName(name);
        if (!decoded) {
            if (invalidName)
                invalidName(QByteArray(name));
            continue;
        }
        bool link = false;
        QString elsewhere;
        const std::optional<Kind> kind = kindOf(folder.descriptor(), *entry, link, virtualDevices, place, elsewhere, followLinks);
        if (kind)
            entries.push_back({std::move(*decoded), *kind, link, std::move(elsewhere)});
    }
    if (!readToTheEnd(folder, folderPath))
        return std::nullopt;
    return entries;
}

void reportInvalidName(const QString &folderPath, const QByteArray &name)
{
    qCWarning(lcLibrary).noquote() << QStringLiteral("Error indexing %1: skipped a name that is not valid UTF-8 (%2)")
                                          .arg(folderPath, QString::fromLatin1(name.toPercentEncoding("/ ")));
}

std::optional<std::vector<Entry>> listFolders(const QString &folderPath, bool followLinks)
{
    FolderEntries folder(folderPath);
    if (!folder.opened())
        return std::nullopt;
    std::vector<Entry> entries;
    VirtualDevices virtualDevices;
    FolderPlace place(folder.descriptor(), folderPath);
    while (const dirent64 *entry = folder.next()) {
        // Plain files are most of a big folder: passed over before anything else is looked at.
        if (entry->d_type == DT_REG)
            continue;
        const char *name = entry->d_name;
        if (isDotOrDotDot(name))
            continue;
        bool link = false;
        QString elsewhere;
        const std::optional<Kind> kind = kindOf(folder.descriptor(), *entry, link, virtualDevices, place, elsewhere, followLinks);
        if (kind != Kind::Folder && !(link && !followLinks) && elsewhere.isEmpty())
            continue;
        if (std::optional<QString> decoded = decodeName(name))
            entries.push_back({std::move(*decoded), *kind, link, std::move(elsewhere)});
    }
    if (!readToTheEnd(folder, folderPath))
        return std::nullopt;
    return entries;
}

Examined examineElsewhere(const QString &path, std::stop_token stop)
{
    const auto kind = MountGate::call<std::optional<Kind>>(
        path,
        [path] {
            VirtualDevices virtualDevices;
            return itemKind(path, virtualDevices);
        },
        std::move(stop));
    if (!kind)
        return {};
    return {true, *kind};
}

void setFaultForTesting(std::function<int(const QString &folderPath, int step)> fault)
{
    std::lock_guard lock(faultMutex);
    faultSet = bool(fault);
    faultHook = std::move(fault);
}

} // namespace DirectoryListing
