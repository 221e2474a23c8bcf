/*
 * Draws a small card that mirrors the index manager's progress. The constructor builds the widgets
 * once; after that the manager's signals lead to updateProgress and updateCancel, which read the
 * manager afresh and write to the label, the bar and the cancel row. Nothing about the run is
 * stored here, so the getters at the end read back from the widgets. A click on the button goes
 * the other way, through cancelSync to the manager.
 */
#include "browser/screen/overlays/SyncPopUp.h"

#include "ui/AppFont.h"
#include "ui/Layout.h"
#include "indexing/LibraryIndexManager.h"
#include "ui/LinearProgressBar.h"
#include "ui/Palette.h"
#include "settings/UserSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The outer padding is the see-through rim around the painted card, the inner one the space
// between the card's edge and its contents. Their sum is the layout margin: 20 on each side leaves
// 240 of the 280 wide widget for the contents.
constexpr int outerPadding = 10;
constexpr int innerPadding = 10;

// Sets the colour in both roles, since a label draws its text with WindowText and a button with
// ButtonText. The palette is copied, changed and set again because the widget hands it out
// read-only.
void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

} // namespace

SyncPopUp::SyncPopUp(UserSettings &settings, LibraryIndexManager &indexManager, QWidget *parent)
    : QWidget(parent)
    , settings_(settings)
    , indexManager_(indexManager)
{
    // paintEvent fills only the rounded card, so without this attribute the rim and the corners
    // could show an opaque background.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(cardWidth);

    auto *column = new QVBoxLayout(this);
    const int margin = outerPadding + innerPadding;
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(0);

    auto *title = new QLabel(QStringLiteral("Syncing"), this);
    title->setFont(AppFont::medium16());
    setTextColor(title, Palette::white);
    column->addWidget(title);
    column->addSpacing(12);

    status_ = new QLabel(this);
    status_->setFont(AppFont::regular12());
    status_->setTextFormat(Qt::PlainText);
    setTextColor(status_, Palette::greyA9);
    column->addWidget(status_);
    column->addSpacing(8);

    bar_ = new LinearProgressBar(this);
    column->addWidget(bar_);

    // The button sits in a row of its own together with the 14 pixel gap above it, so hiding the
    // row takes the gap away too.
    cancelRow_ = new QWidget(this);
    auto *cancelLayout = new QVBoxLayout(cancelRow_);
    cancelLayout->setContentsMargins(0, 14, 0, 0);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), cancelRow_);
    cancel_->setFont(AppFont::regular12());
    cancel_->setFixedHeight(32);
    cancel_->setCursor(Qt::PointingHandCursor);
    cancel_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 4px; }")
                               .arg(Palette::grey33.name(), Palette::greyB9.name()));
    cancelLayout->addWidget(cancel_);
    column->addWidget(cancelRow_);
    connect(cancel_, &QPushButton::clicked, this, &SyncPopUp::cancelSync);

    connect(&indexManager_, &LibraryIndexManager::indexProgressChanged, this, &SyncPopUp::updateProgress);
    connect(&indexManager_, &LibraryIndexManager::canCancelSyncChanged, this, &SyncPopUp::updateCancel);
    connect(&settings_, &UserSettings::selectedThemeChanged, this, [this] { bar_->setColor(Palette::themeColor(settings_)); });
    bar_->setColor(Palette::themeColor(settings_));
    // The signals tell only of later changes, so the first state has to be read here.
    updateProgress();
    updateCancel();
}

QString SyncPopUp::statusText(const IndexProgress &p, const QLocale &locale)
{
    // Scanning takes precedence over the fraction, and a finished report is recognised before the
    // total is looked at. So a report with fraction 1.0 and total 0 reads "Sync completed", not
    // "Preparing…".
    if (!p.scanning && p.fraction >= 1.0)
        return QStringLiteral("Sync completed");
    if (p.scanning) {
        if (p.folders < 1)
            return QStringLiteral("Preparing…");
        return QStringLiteral("Scanning ") + QString::number(p.folders) + QStringLiteral(" folders…");
    }
    if (p.total < 1)
        return QStringLiteral("Preparing…");
    return QStringLiteral("Indexing ") + locale.toString(p.processed) + QStringLiteral(" of ") + locale.toString(p.total)
        + QStringLiteral(" samples");
}

QString SyncPopUp::statusText() const
{
    return statusText(indexManager_.indexProgress());
}

void SyncPopUp::cancelSync()
{
    if (indexManager_.hasIndexTask())
        indexManager_.cancelSync();
}

void SyncPopUp::updateProgress()
{
    const IndexProgress &p = indexManager_.indexProgress();
    status_->setText(statusText());
    bar_->setIndeterminate(p.scanning || p.total <= 0);
    bar_->setValue(p.fraction);
}

void SyncPopUp::updateCancel()
{
    // A hidden row takes no room in the layout, so the card is fitted again to grow or shrink by
    // the row's height.
    cancelRow_->setVisible(indexManager_.canCancelSync());
    adjustSize();
}

QString SyncPopUp::shownStatus() const
{
    return status_->text();
}

bool SyncPopUp::showsCancel() const
{
    // Asks whether the row itself was hidden, not whether it is on screen, so the answer also
    // holds before the card is shown.
    return !cancelRow_->isHidden();
}

bool SyncPopUp::showsIndeterminateProgress() const
{
    return bar_->isIndeterminate();
}

double SyncPopUp::shownFraction() const
{
    return bar_->value();
}

void SyncPopUp::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Painted inside the outer padding: a widget 280 wide gets a card 260 wide, starting at x =
    // 10.
    card.addRoundedRect(QRectF(rect()).adjusted(outerPadding, outerPadding, -outerPadding, -outerPadding),
                        Layout::popUpCornerRadius, Layout::popUpCornerRadius);
    painter.fillPath(card, Palette::grey22);
}
