/*
 * Builds the version text from a dictionary of build constants and opens the update page with that
 * text in the address's query.
 */
#include "app/SettingsFooter.h"

#include <QDesktopServices>
#include <QUrlQuery>

namespace SettingsFooter {
namespace {

std::optional<QString> stringValue(const QVariantMap &info, const QString &key)
{
    // A missing key gives an invalid value, whose type is not a string either, so both cases end
    // as nullopt. A number is not converted.
    const QVariant value = info.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

QString appVersionText(const std::optional<QVariantMap> &info)
{
    if (!info)
        return QStringLiteral("1.0");
    const QString shortVersion = stringValue(*info, QStringLiteral("CFBundleShortVersionString"))
                                     .value_or(QStringLiteral("1.0"));
    const QString build = stringValue(*info, QStringLiteral("CFBundleVersion")).value_or(QString());
    // "1.2" with build "34" gives "1.2.34"; an empty build adds no trailing dot.
    return build.isEmpty() ? shortVersion : shortVersion + QLatin1Char('.') + build;
}

QVariantMap bundleInfo()
{
    return {{QStringLiteral("CFBundleShortVersionString"), QStringLiteral(PLIM_VERSION)},
            {QStringLiteral("CFBundleVersion"), QStringLiteral(PLIM_BUILD_NUMBER)}};
}

QString appVersionText()
{
    return appVersionText(bundleInfo());
}

QUrl updatePageUrl(const QString &address, const QString &version)
{
    QUrl url(address, QUrl::StrictMode);
    // Strict parsing refuses a malformed address, and a relative one names no site; both come back
    // without the query.
    if (!url.isValid() || url.isRelative())
        return QUrl(address);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), version);
    url.setQuery(query);
    return url.isValid() ? url : QUrl(address);
}

void openUpdatePage()
{
    QDesktopServices::openUrl(updatePageUrl(updatePageAddress, appVersionText()));
}

} // namespace SettingsFooter
