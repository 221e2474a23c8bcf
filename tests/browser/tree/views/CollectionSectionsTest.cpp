#include "browser/tree/views/CollectionSections.h"
#include "browser/screen/ScrollIndicator.h"
#include "browser/tree/views/FolderDropZone.h"
#include "platform/Defaults.h"
#include "CapturedConsole.h"
#include "LaneReads.h"
#include "platform/FileThreads.h"
#include "platform/MountTable.h"
#include "StuckMount.h"
#include "TempDir.h"
#include "browser/tree/views/TreeListView.h"
#include "settings/UserSettings.h"

#include <QApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class CollectionSectionsTest : public ::testing::Test {
protected:
    CollectionSectionsTest()
        : defaults(dir.filePath(QStringLiteral("defaults.plist")))
        , settings(defaults)
        , sections(settings)
    {
        sections.resize(320, 600);
        sections.setCollectionCount(2);
        sections.show();
    }

    // Drags the URLs over the sections and drops them; true when the drag was taken.
    bool dropUrls(const QList<QUrl> &urls)
    {
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at(160, 300);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&sections, &enter);
        if (!enter.isAccepted())
            return false;
        // The window's thread has not looked at the disk: a worker tells which URLs are folders.
        EXPECT_TRUE(sections.isCheckingDrop());
        EXPECT_FALSE(sections.isDropHighlighted());
        EXPECT_TRUE(waitUntil([&] { return !sections.isCheckingDrop(); }));
        QDragMoveEvent move(at, Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&sections, &move);
        EXPECT_EQ(sections.isDropHighlighted(), move.isAccepted());
        if (!move.isAccepted()) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(&sections, &leave);
            return false;
        }
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&sections, &drop);
        EXPECT_FALSE(sections.isDropHighlighted());
        return drop.isAccepted();
    }

    // A drag over the sections as the platform hands it on: to the widget under the pointer, and
    // from there to the one that takes drops. Each call sends one event; `accepted` says whether
    // the last one was taken, as the drag's source is told.
    struct Drag {
        CollectionSections &sections;
        std::unique_ptr<QMimeData> mime = std::make_unique<QMimeData>();
        QPoint at{160, 300};

        Drag(CollectionSections &sections, const QList<QUrl> &urls)
            : sections(sections)
        {
            mime->setUrls(urls);
        }
        QWidget *under() const
        {
            QWidget *child = sections.childAt(at);
            return child ? child : &sections;
        }
        QPoint local() const { return under()->mapFrom(&sections, at); }
        bool enter()
        {
            QDragEnterEvent event(local(), Qt::CopyAction | Qt::LinkAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(under(), &event);
            return event.isAccepted();
        }
        bool move()
        {
            QDragMoveEvent event(local(), Qt::CopyAction | Qt::LinkAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(under(), &event);
            return event.isAccepted();
        }
        bool drop()
        {
            QDropEvent event(QPointF(local()), Qt::CopyAction | Qt::LinkAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(under(), &event);
            return event.isAccepted();
        }
    };

    TempDir dir;
    Defaults defaults;
    UserSettings settings;
    CollectionSections sections;
};

// A name field whose editing ends as it loses the focus, as the collection bar's does.
class NameField : public QLineEdit {
public:
    NameField(UserSettings &settings, QWidget *parent)
        : QLineEdit(parent)
        , settings_(settings)
    {
    }

protected:
    void focusOutEvent(QFocusEvent *event) override
    {
        QLineEdit::focusOutEvent(event);
        settings_.setIsNamingGroup(false);
    }

private:
    UserSettings &settings_;
};

} // namespace

TEST_F(CollectionSectionsTest, TakesDroppedFoldersOnlyAndNotWhileANameIsEdited)
{
    const QUrl folder = QUrl::fromLocalFile(dir.makeDir(QStringLiteral("Drums")));
    const QUrl file = QUrl::fromLocalFile(dir.writeFile(QStringLiteral("Kick.wav"), "RIFF"));
    const QUrl gone = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Gone")));
    QSignalSpy dropped(&sections, &CollectionSections::foldersDropped);

    EXPECT_FALSE(dropUrls({file, gone}));
    EXPECT_FALSE(dropUrls({QUrl(QStringLiteral("https://example.com/folder"))}));
    EXPECT_EQ(dropped.count(), 0);

    EXPECT_TRUE(dropUrls({file, folder}));
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped[0][0].value<QList<QUrl>>(), QList<QUrl>{folder});

    settings.setIsNamingGroup(true);
    EXPECT_FALSE(dropUrls({folder}));
    settings.setIsNamingGroup(false);
    // While a search or a reveal stands in place of the tree, nothing is taken.
    sections.setTreeShown(false);
    EXPECT_FALSE(dropUrls({folder}));
    EXPECT_EQ(dropped.count(), 1);
}

// The source of a drag keeps the last answer it was given, and drops only where that was "taken".
// A drag that stops before the look at what it brings answers is therefore taken while the look is
// out: released at once, or after standing still until the answer came, the folders it brings are
// added, over the tree and over an empty collection's drop zone alike. A drop before the answer
// reports them when it comes; what brings no folder adds nothing, and a drop of it that was taken
// before the answer says so on standard error (one that came after the answer was refused).
TEST_F(CollectionSectionsTest, ADragThatStopsBeforeTheLookAnswersIsDroppedAllTheSame)
{
    const QUrl folder = QUrl::fromLocalFile(dir.makeDir(QStringLiteral("Drums")));
    const QUrl file = QUrl::fromLocalFile(dir.writeFile(QStringLiteral("Kick.wav"), "RIFF"));
    const struct {
        const char *what;
        bool emptyCollection;
        bool releasedAtOnce;
        QList<QUrl> urls;
        QList<QUrl> added;
    } cases[] = {
        {"tree, released at once", false, true, {file, folder}, {folder}},
        {"tree, released after standing still", false, false, {folder}, {folder}},
        {"drop zone, released at once", true, true, {folder}, {folder}},
        {"drop zone, released after standing still", true, false, {file, folder}, {folder}},
        {"a file, released at once", false, true, {file}, {}},
        {"a file, released after standing still", true, false, {file}, {}},
        {"a file, released at once over the drop zone", true, true, {file}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CapturedConsole console;
        sections.setHasRoots(0, !c.emptyCollection);
        ASSERT_EQ(sections.isDropZoneShown(), c.emptyCollection);
        QSignalSpy dropped(&sections, &CollectionSections::foldersDropped);
        Drag drag(sections, c.urls);
        if (c.emptyCollection) {
            EXPECT_NE(qobject_cast<FolderDropZone *>(drag.under()), nullptr);
        }

        ASSERT_TRUE(drag.enter());
        // The last move comes while the look is out: taken, not highlighted yet.
        ASSERT_TRUE(sections.isCheckingDrop());
        EXPECT_TRUE(drag.move());
        EXPECT_FALSE(sections.isDropHighlighted());
        if (!c.releasedAtOnce) {
            // Standing still: no move follows the answer.
            QTRY_VERIFY_WITH_TIMEOUT(!sections.isCheckingDrop(), 10000);
            EXPECT_EQ(sections.isDropHighlighted(), !c.added.isEmpty());
        }
        // Once the answer says the drag brings no folder, its drop is refused.
        EXPECT_EQ(drag.drop(), c.releasedAtOnce || !c.added.isEmpty());
        EXPECT_FALSE(sections.isDropHighlighted());
        QTRY_VERIFY_WITH_TIMEOUT(!sections.isDropWaiting(), 10000);
        ASSERT_EQ(dropped.count(), c.added.isEmpty() ? 0 : 1);
        if (!c.added.isEmpty()) {
            EXPECT_EQ(dropped[0][0].value<QList<QUrl>>(), c.added);
        }
        const QStringList printed = console.lines();
        EXPECT_EQ(printed.filter(QStringLiteral("Nothing was added from the drop on the tree")).size(),
                  c.releasedAtOnce && c.added.isEmpty() ? 1 : 0)
            << printed.join(u'\n').toStdString();
        // The next drag looks afresh.
        EXPECT_FALSE(sections.isCheckingDrop());
    }
}

// A drop whose look waits on a share holds nothing and waits exactly while the share answers: on
// one that stopped, the look passes the share by once it has not answered for the silence, and the
// drop adds nothing and says so; on one that answers each call slowly, the drop waits, however
// long, and adds the folder once it is looked at.
TEST_F(CollectionSectionsTest, ADropWaitsForItsLookExactlyWhileTheShareAnswers)
{
    {
        SCOPED_TRACE("stopped share");
        const QString share = dir.makeDir(QStringLiteral("share"));
        CapturedConsole console;
        QSignalSpy dropped(&sections, &CollectionSections::foldersDropped);
        {
            StuckMount stuck(share, {}, {}, StuckMount::NewFiles::Refused, {QStringLiteral("Drums")});
            if (!stuck.mounted())
                GTEST_SKIP() << "no file system can be mounted here";
            Drag drag(sections, {QUrl::fromLocalFile(share + QStringLiteral("/Drums"))});
            ASSERT_TRUE(drag.enter());
            EXPECT_TRUE(drag.move());
            EXPECT_TRUE(drag.drop());
            EXPECT_TRUE(sections.isDropWaiting());
            QTRY_VERIFY_WITH_TIMEOUT(stuck.waitedOn(), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!sections.isDropWaiting(), FileThreads::silenceMs + 10000);
            // The look passed the share by: it is not out any more.
            EXPECT_FALSE(sections.isCheckingDrop());
        }
        EXPECT_EQ(dropped.count(), 0);
        const QStringList printed = console.lines();
        EXPECT_EQ(printed.filter(QStringLiteral("Nothing was added from the drop on the tree: the drive holding it does not answer")).size(), 1)
            << printed.join(u'\n').toStdString();
    }
    {
        SCOPED_TRACE("slow share");
        const QString top = QFileInfo(dir.path()).canonicalFilePath();
        const QString share = top + QStringLiteral("/slow");
        dir.makeDir(QStringLiteral("slow/Drums"));
        MountTable::setOverrideForTesting(MountTable::parse(
            "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n" + QStringLiteral("2 1 0:4002 / %1 rw - fuse.share share rw\n").arg(share).toUtf8()));
        const auto restore = qScopeGuard([] { MountTable::setOverrideForTesting(std::nullopt); });
        QSignalSpy dropped(&sections, &CollectionSections::foldersDropped);
        LaneReads reads(share, true); // every thread of the share's lane busy, each answering
        const QUrl drums = QUrl::fromLocalFile(share + QStringLiteral("/Drums"));
        Drag drag(sections, {drums});
        ASSERT_TRUE(drag.enter());
        EXPECT_TRUE(drag.move());
        EXPECT_TRUE(drag.drop());
        const qint64 from = FileThreads::clockMs();
        ASSERT_TRUE(QTest::qWaitFor([&] { return FileThreads::clockMs() - from > FileThreads::silenceMs * 3 / 2; }, 20000));
        EXPECT_TRUE(sections.isDropWaiting());
        EXPECT_EQ(dropped.count(), 0);
        reads.letGo();
        QTRY_VERIFY_WITH_TIMEOUT(!sections.isDropWaiting(), 10000);
        ASSERT_EQ(dropped.count(), 1);
        EXPECT_EQ(dropped[0][0].value<QList<QUrl>>(), QList<QUrl>{drums});
    }
}

TEST_F(CollectionSectionsTest, ShowsOneCollectionAndTheDropZoneOfAnEmptyOne)
{
    TreeRow root;
    root.node.id = QUuid::createUuid();
    root.node.name = QStringLiteral("Drums");
    root.node.isDirectory = true;
    root.rootId = root.node.id;
    sections.setRows(0, {root});
    sections.setHasRoots(1, false);

    EXPECT_EQ(sections.shownList(), sections.list(0));
    EXPECT_TRUE(sections.list(0)->isVisible());
    EXPECT_FALSE(sections.list(1)->isVisible());
    EXPECT_FALSE(sections.isDropZoneShown());

    sections.list(0)->setScrollOffset(0);
    sections.setCurrentIndex(1);
    EXPECT_FALSE(sections.list(0)->isVisible());
    EXPECT_TRUE(sections.isDropZoneShown());
    // The hidden collection keeps its rows.
    EXPECT_EQ(sections.list(0)->rows().size(), 1u);

    // Only the shown list's actions come through.
    QSignalSpy background(&sections, &CollectionSections::backgroundClicked);
    emit sections.list(0)->backgroundClicked();
    EXPECT_EQ(background.count(), 0);
    emit sections.list(1)->backgroundClicked();
    EXPECT_EQ(background.count(), 1);

    sections.setTreeShown(false);
    EXPECT_EQ(sections.shownList(), nullptr);
    EXPECT_FALSE(sections.isDropZoneShown());
}

TEST_F(CollectionSectionsTest, EachListShowsItsScrollPositionFromItsOwnModel)
{
    ScrollIndicatorStore store;
    sections.setScrollIndicators(&store);
    sections.setCollectionCount(3); // a list made afterwards gets its indicator too
    for (int i = 0; i < 3; ++i) {
        TreeListView *list = sections.list(i);
        EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_NE(list->findChild<ScrollPositionThumb *>(), nullptr) << i;
        EXPECT_NE(list->findChild<ScrollToTopButton *>(), nullptr) << i;
        EXPECT_TRUE(store.contains(ScrollIndicatorStore::treeSectionID(i)));
    }

    std::vector<TreeRow> rows;
    for (int i = 0; i < 300; ++i) {
        TreeRow row;
        row.node.id = QUuid::createUuid();
        row.node.name = QStringLiteral("Loop %1.wav").arg(i);
        row.node.path = QStringLiteral("/Samples/") + row.node.name;
        rows.push_back(row);
    }
    TreeListView *list = sections.list(0);
    list->setRows(rows);
    ScrollIndicatorModel &model = store.model(ScrollIndicatorStore::treeSectionID(0));
    QTRY_VERIFY(model.thumbRatio() < 1.0);
    EXPECT_FALSE(model.isVisible());

    // A scroll far down shows the thumb; scrolling back up from there offers "Back to top",
    // which takes the list up again.
    list->setScrollOffset(list->contentHeight() - list->viewport()->height());
    QTRY_VERIFY(model.isVisible());
    EXPECT_DOUBLE_EQ(model.fraction(), 1.0);
    // At the end of the list the thumb stops above the bottom strip, which covers the list's
    // lowest 121 px.
    auto *thumb = list->findChild<ScrollPositionThumb *>();
    EXPECT_LE(thumb->thumbRect().bottom(), list->height() - 121.0);
    EXPECT_GT(thumb->thumbRect().bottom(), list->height() - 121.0 - 8);
    list->setScrollOffset(list->scrollOffset() - 40);
    QTRY_VERIFY(model.showsJumpToTop());
    auto *button = list->findChild<ScrollToTopButton *>();
    QTRY_VERIFY(button->opacity() > 0.99);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(list->scrollOffset(), 0.0);
    EXPECT_FALSE(model.showsJumpToTop());
}

TEST_F(CollectionSectionsTest, TheClickThatEndsANameEditOnTheDropZoneOnlyEndsIt)
{
    // A screen that takes the focus on a click, and a name field above the empty collection.
    QWidget window;
    window.setFocusPolicy(Qt::StrongFocus);
    window.resize(320, 600);
    auto *field = new NameField(settings, &window);
    field->setGeometry(0, 0, 320, 30);
    auto *empty = new CollectionSections(settings, &window);
    empty->setGeometry(0, 40, 320, 560);
    empty->setCollectionCount(1);
    empty->setHasRoots(0, false);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *zone = empty->findChild<FolderDropZone *>();
    ASSERT_TRUE(zone && zone->isVisible());
    QSignalSpy asked(empty, &CollectionSections::addFolderRequested);

    settings.setIsNamingGroup(true);
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    // Through the window, as the platform delivers it: the focus moves before the press arrives.
    const QPoint centre = zone->mapTo(&window, zone->rect().center());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, centre);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_FALSE(settings.isNamingGroup());
    EXPECT_EQ(asked.count(), 0);

    // With nothing being named, a click asks for the folder dialog.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(asked.count(), 1);
}
