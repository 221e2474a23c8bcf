/*
 * Turns the two stored defaults values into a list of workspaces with an active id, and back.
 * Reading passes each entry through the id check and the name rule, using the same lookups offered
 * to callers, and reports in `differs` when the result no longer matches what was stored. It does
 * not write the corrected list itself; that takes a call to write().
 */
#include "workspaces/WorkspaceRegistry.h"

#include "platform/Defaults.h"
#include "platform/StoredRead.h"
#include "platform/UnreadableData.h"
#include "settings/NameText.h"
#include "workspaces/WorkspaceName.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace WorkspaceRegistry {

// QUuid spells its digits in lower case, so the upper-casing is what gives the stored form.
QString canonical(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

qsizetype indexOf(const QList<Workspace> &workspaces, const QUuid &id)
{
    const auto it = std::find_if(workspaces.cbegin(), workspaces.cend(), [&](const Workspace &w) { return w.id == id; });
    return it == workspaces.cend() ? -1 : it - workspaces.cbegin();
}

QString uniqueName(const QList<Workspace> &workspaces, const QString &base)
{
    const auto taken = [&](const QString &name) {
        return std::any_of(workspaces.cbegin(), workspaces.cend(), [&](const Workspace &w) { return w.name == name; });
    };
    QString name = WorkspaceName::cleaned(base);
    if (name.isEmpty())
        name = unnamed;
    if (!taken(name))
        return name;
    // Ends because each n gives a different candidate and the list is finite. With a 100-character
    // base, " 2" leaves room for 98 characters and " 10" for 97; the suffix is plain ASCII, so its
    // size is its character count.
    for (qint64 n = 2;; ++n) {
        const QString suffix = QLatin1Char(' ') + QString::number(n);
        const QString candidate = NameText::graphemePrefix(name, WorkspaceName::maxLength - suffix.size()).toString() + suffix;
        if (!taken(candidate))
            return candidate;
    }
}

Stored read(Defaults &defaults)
{
    const QVariant stored = defaults.object(key);
    QByteArray json;
    if (stored.typeId() == QMetaType::QByteArray)
        json = stored.toByteArray();
    else if (stored.typeId() == QMetaType::QString)
        json = stored.toString().toUtf8();
    // A parse failure or a root that is no array makes array() empty, so the loop below does not
    // run.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    Stored read;
    qsizetype skipped = 0;
    bool renamed = false;
    for (const QJsonValue &value : document.array()) {
        const QJsonObject object = value.toObject();
        const QUuid id = QUuid::fromString(object.value(QStringLiteral("id")).toString());
        const QJsonValue name = object.value(QStringLiteral("name"));
        // A value that is no object arrives here as an empty one and fails on its null id. Of two
        // entries with one id, the first stays.
        if (id.isNull() || !name.isString() || indexOf(read.workspaces, id) >= 0) {
            ++skipped;
            continue;
        }
        // Edited by hand or by another program, a name gets the rule of a typed one.
        const QString stored = name.toString();
        QString kept = WorkspaceName::cleaned(stored);
        if (kept.isEmpty())
            kept = uniqueName(read.workspaces, unnamed);
        // A stored " Drums " is kept as "Drums" and sets this.
        renamed = renamed || kept != stored;
        read.workspaces.append({id, kept});
    }
    // The registry is written over at once: what it held is kept for the user to look at first.
    // The files of the workspaces it no longer lists stay where they are.
    const bool unreadable = stored.isValid() && (json.isNull() || !document.isArray());
    // Text and bytes are kept as they were stored, as json; a value of another type has no such
    // text and goes through keepValue.
    const auto keepText = [](const QString &key, const QVariant &value) {
        if (value.typeId() == QMetaType::QString)
            return UnreadableData::keep(key, value.toString().toUtf8(), QStringLiteral("json"));
        if (value.typeId() == QMetaType::QByteArray)
            return UnreadableData::keep(key, value.toByteArray(), QStringLiteral("json"));
        return UnreadableData::keepValue(key, value);
    };
    if (unreadable)
        defaults.markUnreadable(key, QStringLiteral("is unreadable"), keepText);
    else
        StoredRead::skipped(defaults, key, skipped, keepText);
    // first() below needs at least one entry.
    if (read.workspaces.isEmpty())
        return read;

    const std::optional<QString> storedActive = StoredRead::string(defaults, activeIDKey);
    const QUuid wanted = storedActive ? QUuid::fromString(*storedActive) : QUuid();
    // A missing or malformed active id gives a null `wanted`, which matches no entry because null
    // ids were skipped above.
    read.active = indexOf(read.workspaces, wanted) >= 0 ? wanted : read.workspaces.first().id;
    read.differs = !storedActive || wanted != read.active || skipped > 0 || renamed;
    return read;
}

void write(Defaults &defaults, const QList<Workspace> &workspaces, const QUuid &active)
{
    QJsonArray array;
    for (const Workspace &workspace : workspaces)
        array.append(QJsonObject{{QStringLiteral("id"), canonical(workspace.id)}, {QStringLiteral("name"), workspace.name}});
    defaults.set(key, QJsonDocument(array).toJson(QJsonDocument::Compact));
    defaults.set(activeIDKey, canonical(active));
}

} // namespace WorkspaceRegistry
