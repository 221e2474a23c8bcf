#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

class PopUpPresenter;
class UserSettings;

// Takes root folders out of the selected collection after the user confirms it: "Remove
// folder?" for one folder, "Remove <n> folders?" for several. The folders stay on disk; the
// index follows through the catch-up the screen supplies (a sync, or a rebuild when the index
// is not fresh), run once after the roots are gone. The removal belongs to the collection that
// was selected when it was made: a confirmation answered after the user switched collections
// still removes from that one. Main thread only.
//
// A root is found by the path its bookmark records as well as by where it resolves: a root
// whose folder is gone (deleted, renamed, its drive unplugged) no longer resolves, and it is
// exactly the one the user most wants to remove.
class CollectionRootRemoval {
public:
    CollectionRootRemoval(UserSettings &settings, PopUpPresenter &popUps, std::function<void()> indexCatchUp);

    // The confirmation pop-up for the folders; nothing for an empty list.
    void confirm(const QList<QUrl> &folders) const;
    // Removes each folder that is a root of the removal's collection; then, when any was
    // removed, one index catch-up. Returns how many roots were removed.
    int removeFolders(const QList<QUrl> &folders) const;

    // The position among the roots of the first root that records or resolves to the path
    // (both normalised).
    static std::optional<int> rootIndexOf(const QList<QByteArray> &roots, const QString &path);

private:
    UserSettings &settings_;
    PopUpPresenter &popUps_;
    std::function<void()> indexCatchUp_;
    QUuid collectionId_;
};
