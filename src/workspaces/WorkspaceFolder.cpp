/*
 * Turns workspace ids into file paths and file names back into ids, and from these works out which
 * mark a write carries and which file it goes to.
 */
#include "workspaces/WorkspaceFolder.h"

#include <QFileInfo>

namespace {

const QString kExtension = QStringLiteral(".plim");
// The namespace in which each settings folder's spares are named from its path.
const QUuid kSpares = QUuid::fromString(QStringLiteral("2d4ad0d6-0b0e-4f8e-9d7e-5b1f0f3f6a41"));

} // namespace

// spares_ is made from the member settings_, as the parameter has been moved from by then, so
// settings_ must stay declared before spares_.
WorkspaceFolder::WorkspaceFolder(QString path, QString settings)
    : path_(std::move(path))
    , settings_(std::move(settings))
    , spares_(QUuid::createUuidV5(kSpares, settings_))
{
}

QString WorkspaceFolder::filePath(const QUuid &id) const
{
    return path_ + QLatin1Char('/') + WorkspaceRegistry::canonical(id) + kExtension;
}

QUuid WorkspaceFolder::idOf(const QString &fileName)
{
    if (!fileName.endsWith(kExtension))
        return {};
    const QUuid id = QUuid::fromString(QStringView(fileName).chopped(kExtension.size()));
    // Only the names given here: "{...}.plim" or a lower-case id is someone else's file.
    if (id.isNull() || fileName != WorkspaceRegistry::canonical(id) + kExtension)
        return {};
    return id;
}

void WorkspaceFolder::setNames(const QList<Workspace> &workspaces)
{
    QHash<QUuid, QString> names;
    for (const Workspace &workspace : workspaces)
        names.insert(workspace.id, workspace.name);
    names_ = std::move(names);
}

// Expects the listed workspace's path, not the one writablePath returns: names_ is keyed by listed
// ids, so a spare not yet in the list would get an empty name.
WorkspaceFile::Mark WorkspaceFolder::markFor(const QString &filePath) const
{
    return {settings_, names_.value(idOf(QFileInfo(filePath).fileName()))};
}

QString WorkspaceFolder::writablePath(const QString &filePath) const
{
    if (!WorkspaceFile::isAnothers(filePath, settings_))
        return filePath;
    // Once the list takes the spare's id, that file bears these settings' mark, so later calls
    // return its path unchanged instead of making a spare of a spare.
    return this->filePath(spareFor(idOf(QFileInfo(filePath).fileName())));
}

QUuid WorkspaceFolder::spareFor(const QUuid &id) const
{
    return QUuid::createUuidV5(spares_, WorkspaceRegistry::canonical(id));
}
