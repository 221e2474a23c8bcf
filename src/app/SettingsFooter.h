#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// The version shown at the foot of the settings screen and the update page it links to.
// Main thread only (openUpdatePage hands the address to the desktop).
namespace SettingsFooter {

// The maker's update page; the version goes into its query.
inline const QString updatePageAddress = QStringLiteral("https://plimbrowser.com/update");

// The version from an information dictionary holding "CFBundleShortVersionString" and
// "CFBundleVersion": short version "." build, the short version alone without a build, "1.0"
// in place of a missing short version. A value that is not a string counts as missing.
QString appVersionText(const std::optional<QVariantMap> &info);
// The version of this build.
QString appVersionText();
// The application's own information dictionary.
QVariantMap bundleInfo();

// The address with exactly one query item, "v" = version (any query it had is replaced); the
// address as it is when it cannot take one.
QUrl updatePageUrl(const QString &address, const QString &version);
// Opens the update page of this version in the default web browser; whether it opens is not
// checked, and nothing is read back.
void openUpdatePage();

} // namespace SettingsFooter
