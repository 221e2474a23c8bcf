#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

class WorkspaceWorker;

// The toolbar and the menus stay live while a job saves the workspace being left: a control that
// writes a key then (the volume, a sort, the hotkey mode) changes the live state after the job
// took its copy. Such a change is written into that workspace's file too, before its state is
// replaced, so that it is where the user left it. Values are compared by what they hold (see
// sameStoredValue), so a value set again unchanged writes nothing. A value that keeps changing
// (a control held down, a store that writes on a timer) has the file written at most maxRounds
// times; the action then goes on with the state written last.
// Thread rules: the window's thread; the writes run on the workspace worker, one job at a time
// with the jobs handed to it before.
class EditKeeper {
public:
    static constexpr int maxRounds = 3;

    // The live values; read on the window's thread.
    using LiveValues = std::function<QVariantMap()>;
    // Writes the values to the workspace file at path, true when written; runs on the worker.
    using Write = std::function<bool(const QString &path, const QVariantMap &values)>;

    EditKeeper(WorkspaceWorker &worker, LiveValues live, Write write);

    // The write taken by the jobs started from now on (a job takes its copy when it starts).
    void setWrite(Write write) { write_ = std::move(write); }

    // Writes the live values to the file at path again while a backed-up key's value differs
    // from what `saved` (the copy the job wrote) holds, then then(true); then(false) as soon as
    // a write fails. The copies let go are freed on the worker.
    void keepEditsThen(const QString &path, QVariantMap saved, std::function<void(bool)> then);

    // Whether any backed-up key's value differs between the two.
    static bool edited(const QVariantMap &saved, const QVariantMap &now);

private:
    void keepEdits(const QString &path, QVariantMap saved, std::function<void(bool)> then, int written);

    WorkspaceWorker &worker_;
    LiveValues live_;
    Write write_;
};
