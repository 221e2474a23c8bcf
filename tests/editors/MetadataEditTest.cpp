/*
 * Checks the course of a metadata edit from the clicked item to the stored override.
 * MetadataEditContext::make condenses the item, the selection and the override store into paths,
 * values and flags; MetadataEditPopUpModel turns these into field text, key choice, middle button
 * and save result; MetadataEdits writes the outcome back to the store. The tests build a new
 * context after changing the store, because its flags describe the store as it was at make().
 * Small text helpers for names, menus and tooltips are checked first.
 */
#include "EditorFixture.h"

#include "editors/EditorText.h"
#include "editors/MetadataEditContext.h"
#include "editors/MetadataEditPopUpModel.h"

#include <gtest/gtest.h>

namespace {

using Middle = MetadataEditPopUpModel::MiddleButton;

// The name is whatever follows the last slash, so "/L/Loops/a.wav" gives "a.wav". Leaving out bpm
// or key models a file without a recorded value of its own.
MetadataEditItem file(const QString &path, std::optional<qint64> bpm = std::nullopt,
                      std::optional<QString> key = std::nullopt)
{
    return {path, path.section(u'/', -1), false, bpm, key};
}

// Carries no recorded values, so a BPM or key in a context made from it has to come from the name
// or the overrides.
MetadataEditItem folder(const QString &path)
{
    return {path, path.section(u'/', -1), true, std::nullopt, std::nullopt};
}

} // namespace

TEST(EditorText, DisplayNamesAndSubtitles)
{
    EXPECT_EQ(EditorText::displayName("Kick 01.wav", false, true), "Kick 01");
    EXPECT_EQ(EditorText::displayName("Kick 01.wav", false, false), "Kick 01.wav");
    // The second argument outranks the third: ".Loops" is part of the name here and stays,
    // although dropping the extension was asked for.
    EXPECT_EQ(EditorText::displayName("Drum.Loops", true, true), "Drum.Loops");
    // The count includes the named item itself, hence 3 gives "+2 more" and 1 adds nothing.
    EXPECT_EQ(EditorText::subtitle("Kick 01", 3), "Kick 01  +2 more");
    EXPECT_EQ(EditorText::subtitle("Kick 01", 1), "Kick 01");
    // Qt reads a single ampersand in an action's text as the mnemonic marker, so a literal one has
    // to be doubled.
    EXPECT_EQ(EditorText::actionText("Drums & Bass"), "Drums && Bass");
    // Qt tooltips interpret markup. Escaping makes the tags show as typed, and the pre style keeps
    // the spacing.
    EXPECT_EQ(EditorText::plainToolTip("<b>x</b>"), "<p style='white-space:pre'>&lt;b&gt;x&lt;/b&gt;</p>");
}

TEST(MetadataEditContext, EffectiveDetectedValuesAndFlags)
{
    EditorFixture f;
    // The BPM override sits on the folder and reaches the files below it, while the key override
    // sits on one file. The checks below depend on that difference.
    f.overrides.setBPM(100, {"/L/Loops"});
    f.overrides.setKey(QStringLiteral("Am"), {"/L/Loops/b.wav"});

    // A file with its own recorded values and a folder override above it.
    auto context = MetadataEditContext::make(MetadataEditField::bpm, file("/L/Loops/a.wav", 120), {}, f.overrides);
    // With an empty selection the clicked item is the one edited path.
    EXPECT_EQ(context.paths, QStringList{"/L/Loops/a.wav"});
    EXPECT_EQ(context.effectiveBPM, 120);
    // The 100 on the parent folder does not count as an override of this path, but the file's own
    // 120 is still something to clear.
    EXPECT_FALSE(context.hasOverride);
    EXPECT_TRUE(context.hasClearTarget);

    // Without a value of its own the folder's override shows.
    context = MetadataEditContext::make(MetadataEditField::bpm, file("/L/Loops/c.wav"), {}, f.overrides);
    EXPECT_EQ(context.effectiveBPM, 100);
    // The inherited 100 also serves as the detected value when the file has none recorded.
    EXPECT_EQ(context.detectedBPM, 100);

    // Cleared: nothing effective, the detected value remains for "Detect".
    f.overrides.setClearedBPMPaths({"/L/Loops/a.wav"});
    context = MetadataEditContext::make(MetadataEditField::bpm, file("/L/Loops/a.wav", 120), {}, f.overrides);
    EXPECT_EQ(context.effectiveBPM, std::nullopt);
    EXPECT_EQ(context.detectedBPM, 120);
    EXPECT_TRUE(context.allCleared);
    EXPECT_EQ(MetadataEditPopUpModel(context).middleButton(), Middle::detect);

    // Key override of the clicked item among a selection; the flags look at every edited path.
    context = MetadataEditContext::make(MetadataEditField::key, file("/L/Loops/b.wav", std::nullopt, "C"),
                                        {file("/L/Loops/a.wav"), file("/L/Loops/b.wav")}, f.overrides);
    // A selection replaces the clicked item as the list of edited paths; the clicked item still
    // supplies the values shown.
    EXPECT_EQ(context.paths, (QStringList{"/L/Loops/a.wav", "/L/Loops/b.wav"}));
    // An override on the path itself beats the recorded "C", whereas the folder's BPM override
    // above lost to the recorded 120.
    EXPECT_EQ(context.effectiveKey->keyString(), "Am");
    // One overridden path, b.wav, is enough for the whole selection. The cleared mark on a.wav
    // concerns BPM and has no effect on the key field.
    EXPECT_TRUE(context.hasOverride);
    EXPECT_FALSE(context.allCleared);

    // Folders bring the values their names state.
    context = MetadataEditContext::make(MetadataEditField::bpm, folder("/L/Drums 128 BPM F# minor"), {}, f.overrides);
    EXPECT_EQ(context.detectedBPM, 128);
    // The key is filled in as well, although the field being edited is BPM.
    EXPECT_EQ(context.effectiveKey->keyString(), "F#m");

    // Tags: the flags stay false.
    context = MetadataEditContext::make(MetadataEditField::tags, file("/L/Loops/b.wav"), {}, f.overrides);
    EXPECT_FALSE(context.hasOverride || context.allCleared || context.hasClearTarget);
}

TEST(MetadataEditPopUpModel, CanSaveAndTheFooter)
{
    MetadataEditContext bpm;
    bpm.field = MetadataEditField::bpm;
    bpm.paths = {"/a.wav"};
    MetadataEditPopUpModel model(bpm);
    // Non-numeric characters go first, then the text is cut to three: "1,200" becomes "1200", then
    // "120". Zero stays visible but cannot be saved, and numerals of another script are shown
    // without yielding a number.
    const struct {
        QString typed;
        QString shown;
        bool canSave;
    } cases[] = {{"12a34", "123", true}, {"1,200", "120", true}, {"0", "0", false},
                 {"000", "000", false},  {"007", "007", true},   {"", "", false},
                 {QString::fromUtf8("١٢"), QString::fromUtf8("١٢"), false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(model.setBPMText(c.typed), c.shown);
        EXPECT_EQ(model.canSave(), c.canSave);
    }
    model.setBPMText("007");
    EXPECT_EQ(std::get<qint64>(*model.save()), 7);
    model.setBPMText("0");
    // save() refuses an unusable text itself, so a caller that skips canSave() gets no value
    // instead of 0.
    EXPECT_EQ(model.save(), std::nullopt);

    // Detect cuts a long detected value to three digits and stays enabled.
    bpm.detectedBPM = 1200;
    bpm.allCleared = true;
    MetadataEditPopUpModel detecting(bpm);
    EXPECT_EQ(detecting.middleButton(), Middle::detect);
    detecting.detect();
    EXPECT_EQ(detecting.bpmText(), "120");
    // The comparison uses the full 1200, not its shortened form, so it fails even right after
    // detect().
    EXPECT_FALSE(detecting.matchesDetected());

    // The order of precedence: an override gives "clear"; otherwise a fully cleared selection
    // gives "detect", or nothing if no value was detected; otherwise a clear target gives "clear".
    // hasClearTarget is true in both cleared cases without an override and must not win there.
    const struct {
        const char *what;
        bool hasOverride;
        bool allCleared;
        bool hasClearTarget;
        bool detected;
        Middle middle;
    } footers[] = {
        {"override", true, false, true, true, Middle::clear},
        {"override on a cleared path", true, true, true, true, Middle::clear},
        {"cleared with a detected value", false, true, true, true, Middle::detect},
        {"cleared without one", false, true, true, false, Middle::none},
        {"a value only", false, false, true, true, Middle::clear},
        {"nothing at all", false, false, false, false, Middle::none},
    };
    for (const auto &c : footers) {
        SCOPED_TRACE(c.what);
        MetadataEditContext context;
        context.field = MetadataEditField::key;
        context.hasOverride = c.hasOverride;
        context.allCleared = c.allCleared;
        context.hasClearTarget = c.hasClearTarget;
        if (c.detected)
            context.detectedKey = MusicalKey{4, false, "E"};
        EXPECT_EQ(MetadataEditPopUpModel(context).middleButton(), c.middle);
    }
}

TEST(MetadataEditPopUpModel, KeysAreSavedWithTheAutomaticSpelling)
{
    MetadataEditContext key;
    key.field = MetadataEditField::key;
    key.effectiveKey = MusicalKey{9, true, "A"};
    key.detectedKey = MusicalKey{9, true, "A"};
    MetadataEditPopUpModel model(key);
    // Takes the effective key over as the current choice, which here equals the detected one.
    model.loadInitialValues();
    EXPECT_EQ(model.selectedPitch(), 9);
    EXPECT_TRUE(model.isMinor());
    EXPECT_TRUE(model.matchesDetected());

    // Pitches count semitones from C. The spelling depends on the quality: 6 is F# in minor but Gb
    // in major, while 3 and 10 are flats in both.
    const struct {
        int pitch;
        bool minor;
        const char *spelling;
    } cases[] = {{6, true, "F#"}, {6, false, "Gb"}, {1, true, "C#"}, {1, false, "Db"}, {10, true, "Bb"},
                 {10, false, "Bb"}, {3, true, "Eb"}, {3, false, "Eb"}, {8, true, "G#"}, {8, false, "Ab"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pitch);
        // Relies on the previous round having cleared its choice. Pitch 6 comes twice in a row,
        // and if it were still chosen this call would remove it.
        model.togglePitch(c.pitch);
        model.setMinor(c.minor);
        const MusicalKey saved = std::get<MusicalKey>(*model.save());
        EXPECT_EQ(saved, (MusicalKey{c.pitch, c.minor, c.spelling}));
        model.togglePitch(c.pitch); // a second tap clears the choice
        EXPECT_FALSE(model.canSave());
    }
}

TEST(MetadataEdits, ClearRemovesOverridesFirstThenMarksCleared)
{
    EditorFixture f;
    f.overrides.setBPM(90, {"/a.wav"});
    auto context = MetadataEditContext::make(MetadataEditField::bpm, file("/a.wav", 120), {file("/a.wav"), file("/b.wav", 130)},
                                             f.overrides);
    MetadataEdits::clear(f.overrides, context);
    // The first clear takes away the 90 on a.wav and marks nothing, not even b.wav, which had no
    // override to lose.
    EXPECT_TRUE(f.overrides.bpmOverrides().isEmpty());
    EXPECT_TRUE(f.overrides.clearedBPMPaths().isEmpty());

    // Built again so that the flags reflect the removal. With no override left, the second clear
    // marks both paths.
    context = MetadataEditContext::make(MetadataEditField::bpm, file("/a.wav", 120), {file("/a.wav"), file("/b.wav", 130)},
                                        f.overrides);
    MetadataEdits::clear(f.overrides, context);
    EXPECT_EQ(f.overrides.clearedBPMPaths(), (QSet<QString>{"/a.wav", "/b.wav"}));

    MetadataEdits::saveKey(f.overrides, {"/a.wav"}, MusicalKey{6, true, "F#"});
    MetadataEdits::saveBPM(f.overrides, {"/a.wav"}, 128);
    f.defaults.flush();
    // The key is stored as text under its path: pitch 6 in minor becomes "F#m".
    EXPECT_EQ(f.defaults.dictionary("FileKeyOverrides")->value("/a.wav").toString(), "F#m");
    EXPECT_EQ(f.defaults.dictionary("FileBPMOverrides")->value("/a.wav").toLongLong(), 128);
    // Saving a BPM has to lift the mark that the second clear put on this path.
    EXPECT_FALSE(f.overrides.clearedBPMPaths().contains("/a.wav"));
}
