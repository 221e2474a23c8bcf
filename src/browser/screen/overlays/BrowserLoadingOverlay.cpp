#include "browser/screen/overlays/BrowserLoadingOverlay.h"

#include "ui/AppFont.h"
#include "ui/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A small indeterminate spinner: an arc turning in a 16 × 16 frame.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(16, 16);
        timer_.setInterval(33);
        connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 12) % 360;
            update();
        });
        timer_.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The platform spinner at 0.6 of its size, centred.
        const QRectF ring = QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5);
        painter.setPen(QPen(Palette::grey66, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(ring, -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

} // namespace

BrowserLoadingOverlay::BrowserLoadingOverlay(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *strip = new QWidget(this);
    strip->setFixedHeight(32);
    strip->setAutoFillBackground(true);
    QPalette stripPalette = strip->palette();
    stripPalette.setColor(QPalette::Window, Palette::grey22);
    stripPalette.setColor(QPalette::WindowText, Palette::grey66);
    strip->setPalette(stripPalette);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(10);
    row->addWidget(new Spinner(strip));
    auto *label = new QLabel(QStringLiteral("Locating..."), strip);
    label->setFont(AppFont::regular12());
    row->addWidget(label);
    row->addStretch(1);

    column->addWidget(strip);
    column->addStretch(1);
}

void BrowserLoadingOverlay::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Palette::grey1A);
}

// Clicks and scrolling stop here.
void BrowserLoadingOverlay::mousePressEvent(QMouseEvent *event) { event->accept(); }
void BrowserLoadingOverlay::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }
void BrowserLoadingOverlay::mouseDoubleClickEvent(QMouseEvent *event) { event->accept(); }
void BrowserLoadingOverlay::wheelEvent(QWheelEvent *event) { event->accept(); }
