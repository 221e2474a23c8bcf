/*
 * Builds a fixed-height strip with a spinner and a label above an empty stretch, and paints the
 * rest as a plain fill. The widget does not size or place itself over anything; whoever creates it
 * has to do that. Input handlers accept their events so that Qt does not pass them on to the
 * parent.
 */
#include "browser/screen/overlays/BrowserLoadingOverlay.h"

#include "ui/AppFont.h"
#include "ui/Palette.h"
#include "ui/SpinnerView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

BrowserLoadingOverlay::BrowserLoadingOverlay(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *strip = new QWidget(this);
    strip->setFixedHeight(32);
    // Without this a plain child widget does not paint its Window colour, and the panel's own fill
    // would show instead.
    strip->setAutoFillBackground(true);
    QPalette stripPalette = strip->palette();
    stripPalette.setColor(QPalette::Window, Palette::grey22);
    strip->setPalette(stripPalette);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(10);
    row->addWidget(new SpinnerView(16, 9, strip));
    auto *label = new QLabel(QStringLiteral("Locating..."), strip);
    label->setFont(AppFont::regular12());
    // On the label itself: under the application's style sheet a label keeps the application's
    // text colour, whatever its parent's palette says.
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::WindowText, Palette::grey66);
    label->setPalette(labelPalette);
    row->addWidget(label);
    // Takes the spare width, keeping spinner and label at the left; the column's stretch likewise
    // holds the strip at the top.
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
