/*
 * A button that passes clicks to TapTempoManager as taps and shows the tempo the manager reports.
 * The manager's signals drive two separate animations: a change of the tap count flashes the theme
 * colour, and a change of the BPM fades between "TAP" and the number. The animations just store an
 * opacity and ask for a repaint; paintEvent combines both with the last BPM text.
 */
#include "audition/views/TapTempoButton.h"

#include "ui/AppFont.h"
#include "ui/ColorHex.h"
#include "ui/Palette.h"
#include "audition/TapTempoManager.h"
#include "settings/UserSettings.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>

TapTempoButton::TapTempoButton(UserSettings &settings, QWidget *parent)
    : TapTempoButton(TapTempoManager::shared(), settings, parent)
{
}

TapTempoButton::TapTempoButton(TapTempoManager &manager, UserSettings &settings, QWidget *parent)
    : QPushButton(parent)
    , manager_(manager)
    , settings_(settings)
{
    setFixedSize(44, 24);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("Tap tempo"));
    setFocusPolicy(Qt::NoFocus);
    // The click itself changes nothing here; the flash waits for tapCountChanged.
    connect(this, &QPushButton::clicked, &manager_, &TapTempoManager::tap);

    flash_.setDuration(350);
    flash_.setEasingCurve(QEasingCurve::OutQuad);
    connect(&flash_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        flashOpacity_ = v.toReal();
        update();
    });
    fade_.setDuration(350);
    fade_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        numberOpacity_ = v.toReal();
        update();
    });

    connect(&manager_, &TapTempoManager::tapCountChanged, this, [this] {
        // Stopped first, so that a tap during a flash starts again from 0.5.
        flash_.stop();
        flash_.setStartValue(0.5);
        flash_.setEndValue(0.0);
        flash_.start();
    });
    connect(&manager_, &TapTempoManager::displayBPMChanged, this, [this] {
        // Kept when the BPM goes away, so that the old number is still there to fade out.
        if (const auto bpm = manager_.displayBPM())
            lastBPMText_ = QString::number(*bpm);
        fade_.stop();
        // Starts from the opacity reached so far, so a fade turned round halfway does not jump: at
        // 0.6 it runs from 0.6 down to 0.
        fade_.setStartValue(numberOpacity_);
        fade_.setEndValue(manager_.displayBPM() ? 1.0 : 0.0);
        fade_.start();
    });
    connect(&manager_, &TapTempoManager::isSessionActiveChanged, this, qOverload<>(&QWidget::update));
    connect(&settings_, &UserSettings::selectedThemeChanged, this, qOverload<>(&QWidget::update));
    // The manager may have a BPM before this button exists; it is then shown at once, without a
    // fade.
    numberOpacity_ = manager_.displayBPM() ? 1 : 0;
    if (const auto bpm = manager_.displayBPM())
        lastBPMText_ = QString::number(*bpm);
}

QString TapTempoButton::shownText() const
{
    // Follows the manager at once, while the painted texts may still be fading.
    return manager_.displayBPM() ? lastBPMText_ : QStringLiteral("TAP");
}

void TapTempoButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(shape, Palette::grey33);
    const QColor theme = Palette::themeColor(settings_);
    if (flashOpacity_ > 0) {
        QColor flash = theme;
        flash.setAlphaF(float(flashOpacity_));
        painter.fillPath(shape, flash);
    }
    // Accented from the start of a session, before there is a BPM.
    const bool accent = manager_.isSessionActive() || manager_.displayBPM().has_value();
    const QColor text = accent ? theme : colorFromHex(QStringLiteral("B9B9B9"));
    painter.setFont(AppFont::make(11, QFont::Bold));
    painter.setPen(text);
    // The two opacities add up to 1: at numberOpacity_ 0.25, "TAP" is drawn at 0.75 and the number
    // over it at 0.25.
    painter.setOpacity(1 - numberOpacity_);
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("TAP"));
    painter.setOpacity(numberOpacity_);
    painter.drawText(rect(), Qt::AlignCenter, lastBPMText_);
}
