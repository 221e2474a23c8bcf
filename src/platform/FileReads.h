#pragma once

#include "platform/FileThreads.h"
#include "platform/OwnerLink.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

// One read out of a path's file, and whether its mount answers. The window's thread asks for the
// read; the read's thread tells when the file answered and takes the read for its turn. Any thread.
class FileReadWatch {
public:
    // How long a mount may go without answering any call of ours before a read waiting on it is
    // shown as not answering (FileThreads::silenceMs): the one such patience of every view of the
    // user's files.
    static constexpr int patienceMs = int(FileThreads::silenceMs);

    // Asked now, of a file on `mount` as far as known (FileThreads::mountOf).
    explicit FileReadWatch(QString mount = {});

    // The file answered: it was opened, listed, or a stretch of it read (on the read's thread, the
    // mount's clock is told).
    void heard();
    // The read moved to the lane of another mount (FileThreads::Placed).
    void placedOn(const QString &mount);
    // The mount the read is on, as far as known, does not answer (FileThreads::answers): not
    // merely our own queue for it.
    bool notAnswering() const;
    // How long until the mount is taken as not answering should nothing on it return meanwhile
    // (FileThreads::silenceLeft); 0 once it is.
    qint64 silenceLeft() const;
    // The mount the read is on as far as known.
    QString mount() const;

    // One more asker, wanting the read until `stop` (never, without a stop source). False when
    // the read was dropped: the asker must ask for a read of its own.
    bool want(std::stop_token stop);
    // At the read's turn in its mount's lane: true, and the read runs, while an asker wants it;
    // false, and it is dropped for good, when none does.
    bool claim();
    bool dropped() const;

private:
    mutable std::mutex mutex_;
    QString mount_;                        // under mutex_
    std::vector<std::stop_token> wanting_; // under mutex_
    bool dropped_ = false;                 // under mutex_
};

// The reads of one kind (a waveform, a MIDI file, a preview's open, a folder listing) of the
// user's files, one out per path: an ask for a path whose read is out joins that read and is
// answered by it, so that a file that never answers holds one thread however often it is asked
// for. A read runs in the lane of its file's mount (FileThreads::startOn); one whose askers all
// stopped before its turn is dropped. Each asker is answered on the main thread, unless its stop
// was requested or its context is gone by then. Nothing is answered once this object is gone;
// a read still out then ends on its thread, its result let go there. Main thread.
template <typename Result>
class FileReads {
public:
    // Runs on a file thread; `heard` marks that the file answered (FileReadWatch::heard).
    using Read = std::function<Result(const std::function<void()> &heard)>;
    using Answer = std::function<void(const Result &)>;
    // Takes, on the main thread, the result of a read no asker was answered by.
    using Leftover = std::function<void(Result &&)>;

    // `run` hands a read to a thread (by default one of FileThreads).
    explicit FileReads(FileThreads::Runner run = {}, Leftover leftover = {})
        : run_(std::move(run))
        , leftover_(std::move(leftover))
    {
    }
    ~FileReads() { link_->cut(); }
    FileReads(const FileReads &) = delete;
    FileReads &operator=(const FileReads &) = delete;

    // Asks for the path's read: joins the one out, or starts `read`. True when it started one.
    bool ask(const QString &path, std::stop_token stop, QObject *context, Read read, Answer answer)
    {
        const auto found = out_.find(path);
        if (found != out_.end() && found->watch->want(stop)) {
            found->askers.push_back({stop, context, std::move(answer)});
            return false;
        }
        auto watch = std::make_shared<FileReadWatch>(FileThreads::mountOf(path));
        watch->want(stop);
        out_.insert(path, Out{watch, {{stop, context, std::move(answer)}}});
        const std::shared_ptr<Link> link = link_;
        FileThreads::startOn(
            path,
            [link, path, watch, read = std::move(read)] {
                Result result = read([&watch] { watch->heard(); });
                link->post([path, watch, result = std::move(result)](FileReads &owner) mutable {
                    owner.returned(path, watch, result);
                });
            },
            [link, path, watch] {
                if (watch->claim())
                    return true;
                link->post([path, watch](FileReads &owner) { owner.forget(path, watch); });
                return false;
            },
            run_, [watch](const QString &mount) { watch->placedOn(mount); });
        return true;
    }

    // A read of the path is out (waiting for its turn or running).
    bool isOut(const QString &path) const
    {
        const auto found = out_.constFind(path);
        return found != out_.cend() && !found->watch->dropped();
    }
    // The path's read is out and has gone without a word from its file longer than the patience.
    bool notAnswering(const QString &path) const
    {
        const auto found = out_.constFind(path);
        return found != out_.cend() && !found->watch->dropped() && found->watch->notAnswering();
    }

private:
    struct Asker {
        std::stop_token stop;
        QPointer<QObject> context;
        Answer answer;
    };
    struct Out {
        std::shared_ptr<FileReadWatch> watch;
        std::vector<Asker> askers;
    };
    // How a read's thread reaches this object: what it posts runs, and is let go of, on the main
    // thread, while this object lives; what is still queued when it goes goes with the relay.
    using Link = OwnerLink<FileReads>;

    void returned(const QString &path, const std::shared_ptr<FileReadWatch> &watch, Result &result)
    {
        std::vector<Asker> askers;
        if (const auto found = out_.find(path); found != out_.end() && found->watch == watch) {
            askers = std::move(found->askers);
            out_.erase(found);
        }
        bool answered = false;
        for (const Asker &asker : askers) {
            if (!asker.stop.stop_requested() && asker.context) {
                asker.answer(result);
                answered = true;
            }
        }
        if (!answered && leftover_)
            leftover_(std::move(result));
    }
    void forget(const QString &path, const std::shared_ptr<FileReadWatch> &watch)
    {
        const auto found = out_.find(path);
        if (found != out_.end() && found->watch == watch)
            out_.erase(found);
    }

    FileThreads::Runner run_;
    Leftover leftover_;
    QHash<QString, Out> out_;
    QObject relay_;
    std::shared_ptr<Link> link_ = std::make_shared<Link>(this, &relay_);
};
