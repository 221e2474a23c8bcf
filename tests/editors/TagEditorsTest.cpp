#include "EditorFixture.h"

#include "editors/TagEditModel.h"
#include "editors/TagGridModel.h"

#include "ui/AppFont.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using S = TagButtonState;

struct TagEditFixture : EditorFixture {
    QUuid drums = addTag("Drums");
    QUuid dark = addTag("Dark");
    QUuid loop = addTag("Loop");

    TagEditModel editing(const QStringList &paths)
    {
        TagEditModel model(paths);
        model.computeBaseline(tags, metadataSnapshot(overrides, tags));
        return model;
    }
};

} // namespace

TEST(TagEditModel, BaselineOverASelectionWithAnInheritedFolderTag)
{
    TagEditFixture f;
    f.tags.setTag(f.drums, true, {"/L/Kit"});            // the folder's tag reaches both files
    f.tags.setTag(f.dark, true, {"/L/Kit/a.wav"});       // one file only
    f.tags.setTag(f.loop, true, {"/L/Kit/a.wav", "/L/Kit/b.wav"});
    f.tags.setTag(f.drums, true, {"/L/Kit/a.wav"});      // inherited stays inherited: no own entry is added

    TagEditModel both = f.editing({"/L/Kit/a.wav", "/L/Kit/b.wav"});
    EXPECT_EQ(both.state(f.drums), S::inherited);
    EXPECT_EQ(both.state(f.dark), S::mixed);
    EXPECT_EQ(both.state(f.loop), S::on);
    EXPECT_TRUE(both.hasAnyTag());

    // A file that excludes its folder's tag: off for it alone.
    f.tags.setTag(f.drums, false, {"/L/Kit/b.wav"});
    EXPECT_EQ(f.editing({"/L/Kit/b.wav"}).state(f.drums), S::off);
    EXPECT_FALSE(f.editing({"/L/Other.wav"}).hasAnyTag());
}

TEST(TagEditModel, OnlyFlipsThatChangeSomethingCount)
{
    TagEditFixture f;
    f.tags.setTag(f.drums, true, {"/L/Kit"});
    f.tags.setTag(f.dark, true, {"/L/Kit/a.wav"});
    TagEditModel model = f.editing({"/L/Kit/a.wav", "/L/Kit/b.wav"});

    const struct {
        QUuid tag;
        QList<S> shown; // after 0, 1, 2 taps
        QList<bool> counts;
    } cycles[] = {
        {f.drums, {S::inherited, S::off, S::on}, {false, true, false}},
        {f.dark, {S::mixed, S::on, S::off}, {false, true, true}},
        {f.loop, {S::off, S::on, S::off}, {false, true, false}},
    };
    for (const auto &c : cycles) {
        TagEditModel fresh = model;
        for (int taps = 0; taps < 3; ++taps) {
            SCOPED_TRACE(taps);
            EXPECT_EQ(fresh.state(c.tag), c.shown[taps]);
            EXPECT_EQ(fresh.canSave(f.tags), c.counts[taps]);
            fresh.toggle(c.tag);
        }
    }

    // Save writes the counted flips over every edited path.
    model.toggle(f.drums); // inherited -> off: counts
    model.toggle(f.dark);  // mixed -> on: counts
    model.save(f.tags);
    TagEditModel after = f.editing({"/L/Kit/a.wav", "/L/Kit/b.wav"});
    EXPECT_EQ(after.state(f.drums), S::off);
    EXPECT_EQ(after.state(f.dark), S::on);
    EXPECT_EQ(f.editing({"/L/Kit"}).state(f.drums), S::on); // the folder keeps its tag

    after.clear(f.tags);
    EXPECT_FALSE(f.editing({"/L/Kit/a.wav", "/L/Kit/b.wav"}).hasAnyTag());
}

TEST(TagEditModel, CreatedTagsAreSwitchedOnAndDeletedTagsAreNeverWritten)
{
    TagEditFixture f;
    TagEditModel model = f.editing({"/L/a.wav"});
    const QUuid fresh = f.addTag("Fresh");
    EXPECT_EQ(model.state(fresh), S::off); // no baseline
    model.markCreated(fresh);
    EXPECT_EQ(model.state(fresh), S::on);
    model.toggle(f.loop);
    f.tags.deleteTag(f.loop);
    ASSERT_EQ(model.countedDecisions(f.tags).size(), 1);
    model.save(f.tags);
    EXPECT_EQ(f.tags.assignments().value("/L/a.wav"), QSet<QUuid>{fresh});
}

TEST(TagGridModel, NamingANewTag)
{
    EditorFixture f;
    TagGridModel grid(f.tags, f.settings);
    QSignalSpy created(&grid, &TagGridModel::created);

    // Return on an empty (or blank) name removes the new tag again and reports nothing.
    for (const QString &blank : {QString(), QStringLiteral("  "), QStringLiteral("\n\t")}) {
        const std::optional<QUuid> id = grid.addTag();
        ASSERT_TRUE(id);
        grid.beginRename(*id, true);
        EXPECT_TRUE(f.settings.isNamingGroup());
        EXPECT_EQ(grid.addTag(), std::nullopt); // "New tag" waits while the field is empty
        grid.limitEditingName(blank);
        grid.commitRename();
        EXPECT_TRUE(f.tags.tags().isEmpty());
        EXPECT_FALSE(f.settings.isNamingGroup());
    }
    EXPECT_EQ(created.size(), 0);

    // A lower-case word gets its first letter upper-cased once; 30 characters keep 24.
    const QUuid id = *grid.addTag();
    grid.beginRename(id, true);
    EXPECT_EQ(grid.limitEditingName("kick"), "Kick");
    EXPECT_EQ(grid.limitEditingName("kick"), "kick"); // after the first time the user decides
    EXPECT_EQ(grid.limitEditingName(QString(30, u'x')), QString(24, u'x'));
    grid.limitEditingName("  dusty ");
    grid.commitRename();
    EXPECT_EQ(f.tagNames(), QStringList{"dusty"});
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created[0][0].toUuid(), id);
}

TEST(TagGridModel, RenamingAndDeleting)
{
    EditorFixture f;
    TagGridModel grid(f.tags, f.settings);
    const QUuid a = f.addTag("Alpha");
    const QUuid b = f.addTag("Beta");

    // Emptying an existing tag's field keeps its name, and its width.
    grid.beginRename(a, false);
    EXPECT_EQ(grid.editingName(), "Alpha");
    grid.limitEditingName("");
    EXPECT_EQ(grid.renameFieldWidth(a), fittedFieldWidth("Alpha", AppFont::regular11(), 12, 110));
    grid.commitRename();
    EXPECT_EQ(f.tagNames(), (QStringList{"Alpha", "Beta"}));

    // Another rename ends the first; a name in use is made unique by the store.
    grid.beginRename(a, false);
    grid.limitEditingName("Gamma");
    grid.beginRename(b, false);
    EXPECT_EQ(f.tagNames(), (QStringList{"Gamma", "Beta"}));
    grid.limitEditingName("gamma");
    grid.commitRename();
    EXPECT_EQ(f.tagNames(), (QStringList{"Gamma", "gamma 2"}));

    // The field grows with its text up to 110 and reports the excess.
    grid.beginRename(a, false);
    grid.limitEditingName(QString(24, u'W'));
    const FittedWidth wide = grid.renameFieldWidth(a);
    EXPECT_EQ(wide.width, TagGridModel::maxPillWidth);
    EXPECT_GT(wide.overflow, 0);
    grid.commitRename();

    // Unassigned tags go at once; assigned ones ask first.
    EXPECT_EQ(grid.requestDelete(b), TagGridModel::DeleteRequest::deleted);
    f.tags.setTag(a, true, {"/L/a.wav"});
    EXPECT_EQ(grid.requestDelete(a), TagGridModel::DeleteRequest::needsConfirmation);
    EXPECT_EQ(f.tags.tags().size(), 1);
    grid.confirmDelete(a);
    EXPECT_TRUE(f.tags.tags().isEmpty());
    EXPECT_TRUE(f.tags.assignments().isEmpty());
}

TEST(TagGridModel, HeightRuleAndDropPositions)
{
    const struct {
        double content;
        double height;
    } heights[] = {{0, 25}, {25, 25}, {54, 54}, {112, 112}, {141, 112}};
    for (const auto &c : heights)
        EXPECT_EQ(TagGridModel::gridHeight(c.content, 112), c.height);

    const QList<SampleTag> tags = {{QUuid::createUuid(), "A"}, {QUuid::createUuid(), "B"}, {QUuid::createUuid(), "C"}};
    const QHash<QUuid, QRectF> frames = {{tags[0].id, {0, 0, 40, 25}}, {tags[1].id, {44, 0, 40, 25}},
                                         {tags[2].id, {88, 0, 40, 25}}};
    EXPECT_EQ(TagGridModel::dropIndex({70, 12}, tags, frames), 2); // right of B's centre
    EXPECT_EQ(TagGridModel::dropIndex({60, 12}, tags, frames), 1); // left of B's centre
    EXPECT_EQ(TagGridModel::dropIndex({200, 12}, tags, frames), 3); // past the last pill
    EXPECT_EQ(TagGridModel::dropIndex({0, 0}, {}, {}), 0);
    EXPECT_EQ(TagGridModel::dropIndex({70, 12}, tags, {}), 0);
}
