// Loads arbitrary bytes as the defaults file: the store either reads them or sets the file
// aside and starts empty, and never writes over them.
#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.plist"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::abort();
    }
    Defaults defaults(path);
    const QVariantMap values = defaults.dictionaryRepresentation();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        (void)defaults.real(it.key());
        (void)defaults.integer(it.key());
        (void)defaults.stringList(it.key());
    }
    const bool setAside = !QDir(dir.path()).entryList({QStringLiteral("defaults.plist.unreadable-*")}, QDir::Files).isEmpty();
    if (setAside == QFile::exists(path) || (setAside && !values.isEmpty()))
        std::abort();
    return 0;
}
