/*
 * Gives each editor test its own stores over a single temporary defaults file, with helpers that
 * create a named tag and list the names in store order.
 */
#pragma once

#include "library/annotations/MetadataOverrideStore.h"
#include "library/annotations/TagStore.h"
#include "platform/Defaults.h"
#include "settings/UserSettings.h"
#include "TempDir.h"
#include "ui/PopUpPresenter.h"

#include <QStringList>

// The shared models the editors work on, over a private defaults file.
struct EditorFixture {
    // Stays first: members are built in declaration order, and the defaults take their path from
    // this directory.
    TempDir dir;
    Defaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
    UserSettings settings{defaults};
    TagStore tags{defaults};
    MetadataOverrideStore overrides{defaults};
    PopUpPresenter popUps;

    QUuid addTag(const QString &name)
    {
        const QUuid id = tags.appendNewTag();
        tags.renameTag(id, name);
        return id;
    }

    QStringList tagNames() const
    {
        QStringList names;
        for (const SampleTag &tag : tags.tags())
            names << tag.name;
        return names;
    }
};
