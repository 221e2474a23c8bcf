#include "workspaces/WorkspaceFolder.h"

#include <QFileInfo>

namespace {

const QString kExtension = QStringLiteral(".plim");

} // namespace

WorkspaceFolder::WorkspaceFolder(QString path, QString settings)
    : path_(std::move(path))
    , settings_(std::move(settings))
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

WorkspaceFile::Mark WorkspaceFolder::markFor(const QString &filePath) const
{
    return {settings_, names_.value(idOf(QFileInfo(filePath).fileName()))};
}

QString WorkspaceFolder::writablePath(const QString &filePath) const
{
    if (!WorkspaceFile::isAnothers(filePath, settings_))
        return filePath;
    return this->filePath(QUuid::createUuidV5(spares_, QFileInfo(filePath).fileName()));
}
