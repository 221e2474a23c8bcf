/*
 * Lays out the title, the search bar and the toggle button, and switches between title and search
 * on request. A click on the toggle only emits toggleRequested; the owner decides and answers with
 * setShowSearch, which shows or hides the bar at once and blends the two icons. The filter button
 * is not a child of this widget: its place is held free here and given out by filterButtonArea.
 */
#include "browser/screen/views/BrowserHeader.h"

#include "browser/screen/views/FilterChipsView.h"
#include "browser/screen/views/IconStackButton.h"
#include "browser/screen/views/SearchStripView.h"
#include "ui/AppFont.h"
#include "ui/Palette.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

// Positions in the toggle's icon list, which must match the order in the constructor: the
// magnifier first, the cross second.
constexpr int searchIcon = 0;
constexpr int dismissIcon = 1;

// The rounded face behind the search strip, on the header's background so the title is hidden.
class SearchBarFace : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The whole rectangle is filled before the rounded shape, otherwise the title underneath
        // would show through at the corners.
        painter.fillRect(rect(), Palette::grey1A);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(shape, Palette::grey2A);
    }
};

} // namespace

BrowserHeader::BrowserHeader(QWidget *parent)
    : QWidget(parent)
    , title_(new QLabel(QStringLiteral("Browser"), this))
    , searchBar_(new SearchBarFace(this))
    , strip_(new SearchStripView(searchBar_))
    , chips_(new FilterChipsView)
    , filterArea_(new QWidget(searchBar_))
    , toggle_(new IconStackButton({{QStringLiteral("PhSearch"), QSize(19, 19), 1},
                                   {QStringLiteral("PhX"), QSize(19, 19), 0}},
                                  QSize(24, rowHeight), Palette::greyB9, this))
{
    setFixedHeight(topPadding + rowHeight);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(AppFont::medium16());
    QPalette titlePalette = title_->palette();
    titlePalette.setColor(QPalette::WindowText, Palette::white);
    title_->setPalette(titlePalette);

    searchBar_->setFixedHeight(searchBarHeight);
    auto *barRow = new QHBoxLayout(searchBar_);
    barRow->setContentsMargins(0, 0, 3, 0);
    barRow->setSpacing(4);
    barRow->addWidget(strip_, 1);
    // An empty widget of fixed size that keeps the strip from growing under the filter button.
    filterArea_->setFixedSize(filterAreaWidth, searchBarHeight);
    barRow->addWidget(filterArea_);
    strip_->setFixedHeight(searchBarHeight);
    strip_->setChips(chips_);
    searchBar_->hide();

    // The title and the search bar share one place; the bar lies over the title while shown.
    auto *layer = new QGridLayout;
    layer->setContentsMargins(0, 0, 0, 0);
    layer->addWidget(title_, 0, 0, Qt::AlignVCenter | Qt::AlignLeft);
    // Without a horizontal alignment the bar fills the cell's full width, while the title keeps
    // its own width at the left.
    layer->addWidget(searchBar_, 0, 0, Qt::AlignVCenter);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(sidePadding, topPadding, sidePadding, 0);
    row->setSpacing(4);
    row->addLayout(layer, 1);
    row->addWidget(toggle_);
    toggle_->setToolTip(QStringLiteral("Search"));
    connect(toggle_, &QAbstractButton::clicked, this, &BrowserHeader::toggleRequested);

    iconFade_.setDuration(250);
    iconFade_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&iconFade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setIconBlend(value.toDouble()); });
}

void BrowserHeader::setShowSearch(bool show, bool animated)
{
    // A call that changes nothing returns here, so the owner can call this on each refresh without
    // restarting the fade.
    if (showSearch_ == show)
        return;
    showSearch_ = show;
    searchBar_->setVisible(show);
    toggle_->setToolTip(show ? QStringLiteral("Dismiss search") : QStringLiteral("Search"));
    iconFade_.stop();
    if (!animated) {
        setIconBlend(show ? 1 : 0);
        return;
    }
    // Starts from the opacity reached so far, so a change of mind in mid-fade does not jump: if
    // the cross stands at 0.4 when search is dismissed, it runs from 0.4 to 0.
    iconFade_.setStartValue(toggle_->opacity(dismissIcon));
    iconFade_.setEndValue(show ? 1.0 : 0.0);
    iconFade_.start();
}

// The two opacities add up to 1, so at 0.25 the magnifier stands at 0.75 and the cross at 0.25.
void BrowserHeader::setIconBlend(double searchShown)
{
    toggle_->setOpacity(searchIcon, 1 - searchShown);
    toggle_->setOpacity(dismissIcon, searchShown);
}

// Worked out from the constants and not from the laid-out widgets, so the paddings and spacings
// used here must match those in the constructor. In a header 400 wide with a toggle 24 wide, the
// right edge is 400 - 10 - 24 - 4 - 3 = 359, so the area starts at x = 335 and y = 2 + (32 - 28) /
// 2 = 4.
QRect BrowserHeader::filterButtonArea() const
{
    // Past the trailing padding, the toggle, the row's spacing and the bar's own padding.
    const int right = width() - sidePadding - toggle_->width() - 4 - 3;
    return QRect(right - filterAreaWidth, topPadding + (rowHeight - searchBarHeight) / 2, filterAreaWidth,
                 searchBarHeight);
}
