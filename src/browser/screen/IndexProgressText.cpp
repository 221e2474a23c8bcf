/*
 * Turns an index progress snapshot into one line of text, choosing the wording by the scanning
 * flag and by whether the matching count has reached one.
 */
#include "browser/screen/IndexProgressText.h"

#include <QLocale>

QString indexProgressText(const IndexProgress &progress)
{
    if (progress.scanning && progress.folders >= 1)
        return QStringLiteral("Scanning %1 folders…").arg(progress.folders);
    if (!progress.scanning && progress.total >= 1) {
        const QLocale locale;
        return QStringLiteral("Building index… %1 of %2").arg(locale.toString(progress.processed),
                                                               locale.toString(progress.total));
    }
    // Reached while the count for the current phase is still zero.
    return QStringLiteral("Building search index…");
}
