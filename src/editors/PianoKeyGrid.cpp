/*
 * Paints the twelve keys and turns a left press and release on one key into keyTapped. The setters
 * store a value and schedule a repaint; the two for the marks go through followMarking, which sets
 * targets on animated values that paintEvent reads back through shownBlend. Painting and hit
 * testing both ask PianoKeyGeometry with the current width, so they agree on where a key lies.
 */
#include "editors/PianoKeyGrid.h"

#include "editors/ChangeMotion.h"
#include "settings/UserSettings.h"
#include "ui/AppFont.h"
#include "ui/Layout.h"
#include "ui/Palette.h"

#include <QMouseEvent>
#include <QPainter>

PianoKeyGrid::PianoKeyGrid(UserSettings &settings, QWidget *parent)
    : QWidget(parent)
    , settings_(settings)
    , motion_(new ChangeMotion(this))
{
    // All twelve pairs must exist before a mark is set, since followMarking walks over every key.
    // Zero fits the start state, where no pitch is selected or relative.
    for (int pitch = 0; pitch < 12; ++pitch) {
        highlight_[pitch] = motion_->follow(0.0);
        outline_[pitch] = motion_->follow(0.0);
    }
    setFixedHeight(int(PianoKeyGeometry::gridHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Spelling and theme are looked up while painting, so a repaint is enough.
    connect(&settings_, &UserSettings::keySpellingChanged, this, qOverload<>(&QWidget::update));
    connect(&settings_, &UserSettings::selectedThemeChanged, this, qOverload<>(&QWidget::update));
}

void PianoKeyGrid::setSelectedPitch(std::optional<int> pitchClass)
{
    if (selectedPitch_ == pitchClass)
        return;
    selectedPitch_ = pitchClass;
    followMarking();
}

void PianoKeyGrid::setRelativePitch(std::optional<int> pitchClass)
{
    if (relativePitch_ == pitchClass)
        return;
    relativePitch_ = pitchClass;
    followMarking();
}

void PianoKeyGrid::setQuality(std::optional<bool> quality)
{
    if (quality_ == quality)
        return;
    quality_ = quality;
    update();
}

void PianoKeyGrid::setStyleOverride(std::optional<KeySpelling> spelling)
{
    if (styleOverride_ == spelling)
        return;
    styleOverride_ = spelling;
    update();
}

// Sets targets for all keys, because the key that loses its mark needs a new one too: moving the
// selection from 0 to 7 changes both keys.
void PianoKeyGrid::followMarking()
{
    for (int pitch = 0; pitch < 12; ++pitch) {
        const KeyFace::Blend target = KeyFace::blendOf({marking(pitch).highlighted(), marking(pitch).selected});
        motion_->set(highlight_[pitch], target.highlight);
        motion_->set(outline_[pitch], target.outline);
    }
    update();
}

// The pitch indexes the arrays directly, so it must be 0 to 11.
KeyFace::Blend PianoKeyGrid::shownBlend(int pitchClass) const
{
    return {highlight_[pitchClass]->toDouble(), outline_[pitchClass]->toDouble()};
}

KeySpelling PianoKeyGrid::spelling() const
{
    return styleOverride_.value_or(settings_.keySpelling());
}

QString PianoKeyGrid::label(int pitchClass) const
{
    return PianoKeyGeometry::label(pitchClass, quality_, spelling());
}

PianoKeyGeometry::Marking PianoKeyGrid::marking(int pitchClass) const
{
    return PianoKeyGeometry::marking(pitchClass, selectedPitch_, relativePitch_);
}

QRectF PianoKeyGrid::keyRect(int pitchClass) const
{
    return PianoKeyGeometry::keyRect(pitchClass, width());
}

QSize PianoKeyGrid::sizeHint() const
{
    return {int(Layout::popUpWidth - 2 * Layout::popUpPadding), int(PianoKeyGeometry::gridHeight)};
}

QSize PianoKeyGrid::minimumSizeHint() const
{
    // 12 for each of the seven white keys plus six gaps of 4: 84 + 24 = 108.
    return {int(7 * 12 + 6 * PianoKeyGeometry::keyGap), int(PianoKeyGeometry::gridHeight)};
}

void PianoKeyGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor theme = Palette::themeColor(settings_);
    const QFont &font = AppFont::regular10();
    for (int pitch = 0; pitch < 12; ++pitch) {
        const QRectF rect = keyRect(pitch);
        if (rect.isEmpty())
            continue;
        KeyFace::paintBlend(painter, rect, label(pitch), font, shownBlend(pitch), Palette::grey6A, theme);
    }
}

void PianoKeyGrid::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressedPitch_ = PianoKeyGeometry::pitchAt(event->position(), width());
    event->accept();
}

void PianoKeyGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Takes the press out before the signal goes out, so none stays pending whatever the outcome.
    const std::optional<int> pressed = std::exchange(pressedPitch_, std::nullopt);
    event->accept();
    // A press and a release both over gaps compare equal as empty values; the first test keeps
    // them from emitting.
    if (pressed && PianoKeyGeometry::pitchAt(event->position(), width()) == pressed)
        emit keyTapped(*pressed);
}
