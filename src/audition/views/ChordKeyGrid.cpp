/*
 * Draws the twelve pitch classes as two rows of equal keys, the black ones above the gaps between
 * the white ones, and reports the pitch of a clicked key. Painting and hit testing both take their
 * geometry from keyRect(), so what is drawn and what reacts cannot drift apart. A click does not
 * change the selection here: it calls onTap_, and the highlight follows only when setSelection()
 * is called.
 */
#include "audition/views/ChordKeyGrid.h"

#include "library/metadata/MusicalKey.h"
#include "settings/UserSettings.h"
#include "ui/AppFont.h"
#include "ui/Palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <utility>

namespace {

// Pitch classes count semitones up from C = 0, so these are C, D, E, F, G, A and B.
constexpr std::array<int, 7> whiteKeys = {0, 2, 4, 5, 7, 9, 11};
// (pitch, index of the white key to its right)
constexpr std::array<std::pair<int, int>, 5> blackKeys = {{{1, 1}, {3, 2}, {6, 4}, {8, 5}, {10, 6}}};

} // namespace

ChordKeyGrid::ChordKeyGrid(UserSettings &settings, std::function<void(int)> onTap, QWidget *parent)
    : QWidget(parent)
    , settings_(settings)
    , onTap_(std::move(onTap))
{
    setFixedHeight(2 * buttonHeight + keyGap);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&settings_, &UserSettings::selectedThemeChanged, this, qOverload<>(&QWidget::update));
}

void ChordKeyGrid::setSelection(std::optional<int> selectedPitch, bool minor)
{
    // No value means that no key is highlighted, while the names are still drawn.
    selectedPitch_ = selectedPitch;
    minor_ = minor;
    update();
}

QRectF ChordKeyGrid::keyRect(int pitchClass) const
{
    // Seven keys and the six gaps between them fill the width: if keyGap were 4, a grid 374 wide
    // would have keys of 50.
    const double keyWidth = (width() - 6.0 * keyGap) / 7.0;
    for (size_t i = 0; i < whiteKeys.size(); ++i) {
        if (whiteKeys[i] == pitchClass)
            return {(keyGap + keyWidth) * double(i), double(buttonHeight + keyGap), keyWidth, double(buttonHeight)};
    }
    for (const auto &[pitch, boundary] : blackKeys) {
        // Centres the key on the middle of the gap left of the white key at boundary. With the
        // same numbers, pitch 1 starts at 54 - 2 - 25 = 27 and ends at 77, centred on 52, between
        // the white keys ending at 50 and starting at 54.
        if (pitch == pitchClass)
            return {(keyGap + keyWidth) * boundary - keyGap / 2.0 - keyWidth / 2.0, 0, keyWidth, double(buttonHeight)};
    }
    // A pitch outside 0...11 gets an empty rectangle, which contains no point.
    return {};
}

void ChordKeyGrid::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(AppFont::regular10());
    const QColor accent = Palette::themeColor(settings_);
    QColor tint = accent;
    tint.setAlphaF(0.12f);
    for (int pitch = 0; pitch < 12; ++pitch) {
        const QRectF key = keyRect(pitch);
        const bool selected = selectedPitch_ == pitch;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::grey33);
        painter.drawRoundedRect(key, cornerRadius, cornerRadius);
        if (selected) {
            // The tint is nearly transparent, so it goes over the grey base and does not replace
            // it.
            painter.setBrush(tint);
            painter.drawRoundedRect(key, cornerRadius, cornerRadius);
        }
        painter.setPen(selected ? accent : Palette::grey6A);
        painter.drawText(key, Qt::AlignCenter, MusicalKey::noteName(pitch, minor_, KeySpelling::Auto));
        if (selected) {
            painter.setPen(QPen(accent, 1.2));
            painter.setBrush(Qt::NoBrush);
            // Inset by half the pen width, so that the stroke stays within the key.
            painter.drawRoundedRect(key.adjusted(0.6, 0.6, -0.6, -0.6), cornerRadius, cornerRadius);
        }
    }
}

void ChordKeyGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (int pitch = 0; pitch < 12; ++pitch) {
        // Clicks in the gaps or in the free stretches of the upper row match no key and call
        // nothing.
        if (keyRect(pitch).contains(event->position())) {
            if (onTap_)
                onTap_(pitch);
            return;
        }
    }
}
