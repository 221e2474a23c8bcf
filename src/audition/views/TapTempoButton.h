#pragma once

#include <QPushButton>
#include <QVariantAnimation>

class TapTempoManager;
class UserSettings;

// The "TAP" button: shows the measured tempo in the accent colour, flashes on every tap.
class TapTempoButton : public QPushButton {
    Q_OBJECT
public:
    explicit TapTempoButton(UserSettings &settings, QWidget *parent = nullptr);
    TapTempoButton(TapTempoManager &manager, UserSettings &settings, QWidget *parent = nullptr);

    // What the label shows now: "TAP" or the last tempo.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TapTempoManager &manager_;
    UserSettings &settings_;
    QString lastBPMText_;
    qreal flashOpacity_ = 0;
    qreal numberOpacity_ = 0; // cross-fade between "TAP" and the number
    QVariantAnimation flash_;
    QVariantAnimation fade_;
};
