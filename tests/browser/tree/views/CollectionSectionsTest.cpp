#include "browser/tree/views/CollectionSections.h"
#include "browser/screen/ScrollIndicator.h"
#include "browser/tree/views/FolderDropZone.h"
#include "platform/Defaults.h"
#include "TempDir.h"
#include "browser/tree/views/TreeListView.h"
#include "settings/UserSettings.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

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
