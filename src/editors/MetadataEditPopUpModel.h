#pragma once

#include "editors/MetadataEditContext.h"

#include <QString>

#include <optional>
#include <variant>

// The window-free side of the BPM and key pop-up: the value being typed or picked, when it may
// be saved, which middle button the footer offers, and what "Detect" and "Save" do. Nothing is
// stored here; "Save" hands the value to the owner. Main thread only.
class MetadataEditPopUpModel {
public:
    enum class MiddleButton { none, detect, clear };
    using SavedValue = std::variant<qint64, MusicalKey>;

    static constexpr qint64 minBPM = 1;
    static constexpr qint64 maxBPM = 999;

    explicit MetadataEditPopUpModel(MetadataEditContext context);

    const MetadataEditContext &context() const { return context_; }
    bool isBPMMode() const { return context_.field == MetadataEditField::bpm; }

    // When shown: the BPM text, pitch and mode start from the clicked item's effective values.
    void loadInitialValues();

    const QString &bpmText() const { return bpmText_; }
    // Keeps the first three numeric characters; returns the text the field must show.
    QString setBPMText(const QString &text);
    std::optional<int> selectedPitch() const { return selectedPitch_; }
    bool isMinor() const { return isMinor_; }
    // A tap on the chosen pitch clears the choice; another pitch becomes the choice.
    void togglePitch(int pitchClass);
    void setMinor(bool minor) { isMinor_ = minor; }

    bool canSave() const;
    // The value shown equals the detected one, so "Detect" would change nothing.
    bool matchesDetected() const;
    // "Detect" after a cleared value (no override, all cleared) when a detected value exists;
    // otherwise "Clear" when it has something to act on.
    MiddleButton middleButton() const;
    // Shows the detected value again; stores nothing.
    void detect();
    // The value "Save" hands on: a BPM from 1 to 999, or the chosen key spelled the automatic
    // way whatever the user's spelling setting; nothing while it cannot be saved.
    std::optional<SavedValue> save() const;

    // The spelling a key is stored with: flats for major keys, the usual mix for minor keys.
    static QString storedSpelling(int pitchClass, bool minor);

private:
    MetadataEditContext context_;
    QString bpmText_;
    std::optional<int> selectedPitch_;
    bool isMinor_ = false;
};
