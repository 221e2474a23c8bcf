#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// UUIDs as the stored files and defaults spell them: canonical, upper case, no braces.
namespace Uuid {

QString toString(const QUuid &uuid);

// Accepts exactly the 8-4-4-4-12 hexadecimal form (either case); anything else is nullopt.
std::optional<QUuid> parse(QStringView text);

QUuid random();

} // namespace Uuid
