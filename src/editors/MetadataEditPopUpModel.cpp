/*
 * Holds the value being edited and answers what the footer may offer. The context stays as it was
 * given; only the text, pitch and mode change. loadInitialValues fills them from the effective
 * values and detect from the detected ones, so after clearing the two can differ.
 */
#include "editors/MetadataEditPopUpModel.h"

#include "editors/BPMText.h"

MetadataEditPopUpModel::MetadataEditPopUpModel(MetadataEditContext context)
    : context_(std::move(context))
{
}

void MetadataEditPopUpModel::loadInitialValues()
{
    setBPMText(context_.effectiveBPM ? QString::number(*context_.effectiveBPM) : QString());
    selectedPitch_ = context_.effectiveKey ? std::optional<int>(context_.effectiveKey->pitchClass) : std::nullopt;
    isMinor_ = context_.effectiveKey ? context_.effectiveKey->isMinor : false;
}

QString MetadataEditPopUpModel::setBPMText(const QString &text)
{
    bpmText_ = BPMText::filtered(text);
    return bpmText_;
}

void MetadataEditPopUpModel::togglePitch(int pitchClass)
{
    if (selectedPitch_ == pitchClass)
        selectedPitch_.reset();
    else
        selectedPitch_ = pitchClass;
}

bool MetadataEditPopUpModel::canSave() const
{
    if (!isBPMMode())
        return selectedPitch_.has_value();
    // The range check is needed on top of the filter, which lets digits such as "0" through.
    const std::optional<qint64> value = BPMText::value(bpmText_);
    return value && *value >= minBPM && *value <= maxBPM;
}

bool MetadataEditPopUpModel::matchesDetected() const
{
    // The first test matters: without it, two absent values would compare equal and count as a
    // match.
    if (isBPMMode())
        return context_.detectedBPM && BPMText::value(bpmText_) == context_.detectedBPM;
    return context_.detectedKey && selectedPitch_ == context_.detectedKey->pitchClass
        && isMinor_ == context_.detectedKey->isMinor;
}

MetadataEditPopUpModel::MiddleButton MetadataEditPopUpModel::middleButton() const
{
    // With everything cleared and no override left, clearing again would do nothing, so Detect is
    // offered if there is a value to return to.
    if (!context_.hasOverride && context_.allCleared) {
        const bool detected = isBPMMode() ? context_.detectedBPM.has_value() : context_.detectedKey.has_value();
        return detected ? MiddleButton::detect : MiddleButton::none;
    }
    return context_.hasClearTarget ? MiddleButton::clear : MiddleButton::none;
}

void MetadataEditPopUpModel::detect()
{
    if (isBPMMode()) {
        setBPMText(context_.detectedBPM ? QString::number(*context_.detectedBPM) : QString());
        return;
    }
    // With no detected key the pitch is cleared and the mode falls back to major.
    selectedPitch_ = context_.detectedKey ? std::optional<int>(context_.detectedKey->pitchClass) : std::nullopt;
    isMinor_ = context_.detectedKey ? context_.detectedKey->isMinor : false;
}

std::optional<MetadataEditPopUpModel::SavedValue> MetadataEditPopUpModel::save() const
{
    if (!canSave())
        return std::nullopt;
    // canSave has just found a value in this text, so there is one to read.
    if (isBPMMode())
        return SavedValue(*BPMText::value(bpmText_));
    // The remainder keeps the sign in C++, so 12 is added and the remainder taken again: -1 gives
    // 11, and 12 gives 0.
    const int pitch = ((*selectedPitch_ % 12) + 12) % 12;
    return SavedValue(MusicalKey{pitch, isMinor_, storedSpelling(pitch, isMinor_)});
}

QString MetadataEditPopUpModel::storedSpelling(int pitchClass, bool minor)
{
    return MusicalKey::noteName(pitchClass, minor, KeySpelling::Auto);
}
