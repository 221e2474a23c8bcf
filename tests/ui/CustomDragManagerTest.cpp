#include "ui/desktop/CustomDragManager.h"

#include "ui/AppFont.h"

#include "TempDir.h"
#include "WatchedMount.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A drop target of another application: takes what it is offered, as a file manager would.
struct DropTarget : QWidget {
    QList<QUrl> received;
    QStringList formats;
    Qt::DropActions offered;

    DropTarget() { setAcceptDrops(true); }

    void dragEnterEvent(QDragEnterEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        received = event->mimeData()->urls();
        formats = event->mimeData()->formats();
        offered = event->possibleActions();
        event->acceptProposedAction();
    }
};

QList<QUrl> files(int count)
{
    QList<QUrl> urls;
    for (int i = 0; i < count; ++i)
        urls.append(QUrl::fromLocalFile(QStringLiteral("/samples/Loop %1.wav").arg(i)));
    return urls;
}

struct DragFixture {
    QWidget source;
    DropTarget target;
    CustomDragManager &manager = CustomDragManager::shared();
    int runs = 0;
    bool draggingWhileRunning = false;
    QSizeF image;
    QPoint hotSpot;

    DragFixture()
    {
        source.resize(100, 100);
        source.show();
        source.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&source));
        manager.setRunner([this](QDrag &drag, Qt::DropActions offered) {
            ++runs;
            draggingWhileRunning = manager.isDragging();
            image = drag.pixmap().deviceIndependentSize();
            hotSpot = drag.hotSpot();
            // A second gesture while the drag runs starts nothing.
            manager.startDrag(files(1), &source);
            QDragEnterEvent enter(QPoint(5, 5), offered, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&target, &enter);
            QDropEvent drop(QPointF(5, 5), offered, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&target, &drop);
            return drop.dropAction();
        });
    }
    ~DragFixture() { manager.setRunner({}); }
};

} // namespace

TEST(CustomDragManager, FilesReachTheDropTargetAsCopiesOrLinks)
{
    DragFixture f;
    f.manager.startDrag(files(5), &f.source);

    EXPECT_EQ(f.runs, 1);
    EXPECT_TRUE(f.draggingWhileRunning);
    EXPECT_EQ(f.image, QSizeF(200, 92));
    EXPECT_EQ(f.hotSpot, QPoint(10, 10)); // the image sits just above and left of the pointer
    EXPECT_EQ(f.target.received, files(5));
    EXPECT_TRUE(f.target.formats.contains("text/uri-list"));
    EXPECT_EQ(f.target.offered, Qt::CopyAction | Qt::LinkAction); // never a move of the user's files
    EXPECT_FALSE(f.manager.isDragging());
    EXPECT_TRUE(f.manager.draggedURLs().isEmpty());

    // Paths take the same road; empty ones are left out.
    f.manager.startDrag(QStringList{"", "/samples/Kick.wav"}, &f.source);
    EXPECT_EQ(f.target.received, QList<QUrl>{QUrl::fromLocalFile("/samples/Kick.wav")});
}

TEST(CustomDragManager, ADragOfFilesOnAShareNeverLooksAtThemOnTheWindowsThread)
{
    // A share whose server stopped holds any look at its files: the drag's image and data come
    // from the names alone.
    TempDir dir;
    dir.writeFile("Share/Kick.wav", "RIFF");
    dir.writeFile("Share/Groove.mid", "MThd");
    dir.writeFile("Share/notes", "text");
    WatchedMount share(dir.makeDir("Mount"), dir.filePath("Share"));
    if (!share.mounted())
        GTEST_SKIP() << "mounting needs root and /dev/fuse";
    QList<QUrl> urls;
    for (const char *name : {"Kick.wav", "Groove.mid", "notes", "Gone.wav"})
        urls.append(QUrl::fromLocalFile(dir.filePath("Mount/") + name));

    DragFixture f;
    share.watchThisThread();
    f.manager.startDrag(urls, &f.source);
    EXPECT_EQ(f.target.received, urls);
    EXPECT_TRUE(share.seen().isEmpty()) << share.seen().join(", ").toStdString();
    // The file system answers this thread when it asks (the watch works).
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Mount/Kick.wav")));
    EXPECT_TRUE(share.seen().contains("lookup /Kick.wav")) << share.seen().join(", ").toStdString();
}

TEST(CustomDragManager, TheEndedDragKeepsItsFilesUntilTheNextDragStarts)
{
    // Another application asks for the files only after the drop has ended the drag here.
    DragFixture f;
    QList<QPointer<QDrag>> drags;
    f.manager.setRunner([&](QDrag &drag, Qt::DropActions) {
        drags.append(&drag);
        return Qt::CopyAction;
    });
    f.manager.startDrag(files(2), &f.source);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(drags.value(0));
    EXPECT_EQ(drags[0]->mimeData()->urls(), files(2));

    f.manager.startDrag(files(1), &f.source);
    EXPECT_FALSE(drags[0]); // one ended drag at most is kept
    ASSERT_TRUE(drags.value(1));
    EXPECT_EQ(drags[1]->mimeData()->urls(), files(1));
}

TEST(CustomDragManager, NothingStartsWithoutFilesOrAnActiveWindow)
{
    DragFixture f;
    f.manager.startDrag(QList<QUrl>{}, &f.source);
    f.manager.startDrag(QStringList{""}, &f.source);
    QWidget inactive;
    f.manager.startDrag(files(1), &inactive);
    f.manager.startDrag(files(1), nullptr);
    EXPECT_EQ(f.runs, 0);
    EXPECT_FALSE(f.manager.isDragging());
}

TEST(CustomDragManager, TheDragImageGrowsWithUpToThreeRowsAndAMoreLine)
{
    for (const auto &[count, height] : {std::pair{1, 28}, {2, 50}, {3, 72}, {4, 92}, {12, 92}}) {
        SCOPED_TRACE(count);
        const QImage image = CustomDragManager::makeDragImage(files(count));
        EXPECT_EQ(image.size(), QSize(200, height));
        // Drawn, not left transparent.
        EXPECT_GT(qAlpha(image.pixel(100, height / 2)), 0);
    }
    EXPECT_EQ(CustomDragManager::makeDragImage(files(2), 2.0).size(), QSize(400, 100));
    // The names at 11 px, the "+<n> more" line at 10 px: the plain sizes, not the app's 1.1 scale.
    EXPECT_DOUBLE_EQ(AppFont::size(CustomDragManager::nameFont()), 11.0);
    EXPECT_DOUBLE_EQ(AppFont::size(CustomDragManager::moreFont()), 10.0);
}
