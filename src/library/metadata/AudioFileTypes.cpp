/*
 * Classifies file names by extension alone, ignoring case, without opening the file.
 */
#include "library/metadata/AudioFileTypes.h"

#include <QStringList>

namespace AudioFileTypes {
namespace {

QStringView extensionOf(QStringView fileName)
{
    // A name without a dot gives an empty view, as does one ending in a dot; ".mp3" gives "mp3".
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? QStringView() : fileName.mid(dot + 1);
}

} // namespace

const QStringList &extensions()
{
    static const QStringList list = {
        QStringLiteral("wav"), QStringLiteral("mp3"), QStringLiteral("aiff"), QStringLiteral("flac"),
        QStringLiteral("aac"), QStringLiteral("m4a"), QStringLiteral("mid"),  QStringLiteral("midi"),
    };
    return list;
}

bool isIndexedName(QStringView fileName)
{
    const QStringView extension = extensionOf(fileName);
    // The longest listed extension has four letters, so longer ones skip the comparisons; listing
    // a longer one needs this limit raised too.
    if (extension.isEmpty() || extension.size() > 4)
        return false;
    for (const QString &known : extensions()) {
        if (extension.compare(known, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isMIDIName(QStringView fileName)
{
    // An empty extension equals neither name.
    const QStringView extension = extensionOf(fileName);
    return extension.compare(QLatin1String("mid"), Qt::CaseInsensitive) == 0
        || extension.compare(QLatin1String("midi"), Qt::CaseInsensitive) == 0;
}

} // namespace AudioFileTypes
