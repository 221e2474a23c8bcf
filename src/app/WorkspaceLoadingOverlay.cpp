/*
 * Covers the window while a workspace loads and mirrors the index manager's progress. Progress
 * comes in by indexProgressChanged, or as zeroes from beginLoad(), and both lead to update(),
 * which sets the two text lines and shows one of two bars. The texts and the choice of bar come
 * from static functions that work from the progress passed in. IndeterminateBar runs its own
 * animation, tied to being shown and hidden, so switching bars also starts and stops the sweep.
 */
#include "app/WorkspaceLoadingOverlay.h"

#include "indexing/LibraryIndexManager.h"
#include "settings/UserSettings.h"
#include "ui/AppFont.h"
#include "ui/LinearProgressBar.h"
#include "ui/Palette.h"
#include "ui/TabularFiguresLabel.h"

#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

constexpr int kBarWidth = 200;
constexpr int kTrackWidth = 180;
constexpr int kSegmentWidth = 70;
constexpr int kBarHeight = 4;

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

IndeterminateBar::IndeterminateBar(QColor tint, int trackWidth, int segmentWidth, QWidget *parent)
    : QWidget(parent)
    , tint_(std::move(tint))
    , trackWidth_(trackWidth)
    , segmentWidth_(segmentWidth)
    , sweep_(new QVariantAnimation(this))
{
    setFixedSize(trackWidth, kBarHeight);
    sweep_->setStartValue(0.0);
    sweep_->setEndValue(1.0);
    sweep_->setDuration(1100);
    sweep_->setEasingCurve(QEasingCurve::InOutQuad);
    sweep_->setLoopCount(-1);
    connect(sweep_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        phase_ = value.toDouble();
        QWidget::update();
    });
}

void IndeterminateBar::setTint(const QColor &tint)
{
    tint_ = tint;
    QWidget::update();
}

void IndeterminateBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (sweep_->state() != QAbstractAnimation::Running)
        sweep_->start();
}

void IndeterminateBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hidden bar causes no animation ticks or repaints, and the next start() begins at 0 since
    // the animation is stopped, not paused.
    sweep_->stop();
}

void IndeterminateBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, trackWidth_, kBarHeight);
    QPainterPath clip;
    clip.addRoundedRect(track, kBarHeight / 2.0, kBarHeight / 2.0);
    painter.setClipPath(clip);
    painter.fillPath(clip, Palette::grey33);
    // The segment starts just outside the left end and leaves just past the right. With a track of
    // 180 and a segment of 70, phase 0 gives an offset of -125 and a left edge of 55 - 125 = -70;
    // phase 0.5 gives 55, the middle; phase 1 gives 180. The clip cuts off what lies outside the
    // track.
    const double offset = (trackWidth_ + segmentWidth_) * (phase_ - 0.5);
    const QRectF segment((trackWidth_ - segmentWidth_) / 2.0 + offset, 0, segmentWidth_, kBarHeight);
    QPainterPath capsule;
    capsule.addRoundedRect(segment, kBarHeight / 2.0, kBarHeight / 2.0);
    painter.fillPath(capsule, tint_);
}

WorkspaceLoadingOverlay::WorkspaceLoadingOverlay(LibraryIndexManager &indexManager, UserSettings &settings, QWidget *parent)
    : QWidget(parent)
    , indexManager_(indexManager)
    , settings_(settings)
{
    // Without the filled background the content under the overlay would show through.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Palette::grey1A);
    setPalette(palette);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addStretch();
    column->addWidget(label(QStringLiteral("Loading workspace"), AppFont::medium14(), Palette::white, this));
    // The counts are drawn with digits of one width, so they do not jiggle as they count.
    status_ = new TabularFiguresLabel(QString(), AppFont::regular12(), Palette::greyA9, this);
    column->addWidget(status_);

    auto *bars = new QWidget(this);
    // Two pixels taller than the bar, taken up by the stack's top margin below.
    bars->setFixedSize(kBarWidth, kBarHeight + 2);
    auto *stack = new QStackedLayout(bars);
    // StackAll lays both bars out in the same place at once, so update() can swap them by
    // visibility alone.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 2, 0, 0);
    // Each new fraction is drawn within 0.2 s, however often they come.
    bar_ = new LinearProgressBar(bars);
    bar_->setFixedSize(kBarWidth, kBarHeight);
    indeterminate_ = new IndeterminateBar(Palette::themeColor(settings), kTrackWidth, kSegmentWidth, bars);
    // The wrapper takes the full width of 200 and centres the 180 track in it, leaving 10 on each
    // side.
    auto *centred = new QWidget(bars);
    auto *centredLayout = new QHBoxLayout(centred);
    centredLayout->setContentsMargins(0, 0, 0, 0);
    centredLayout->addWidget(indeterminate_, 0, Qt::AlignCenter);
    stack->addWidget(bar_);
    stack->addWidget(centred);
    column->addWidget(bars, 0, Qt::AlignHCenter);

    folders_ = new TabularFiguresLabel(QStringLiteral(" "), AppFont::regular11(), Palette::grey66, this);
    column->addWidget(folders_);
    column->addStretch();

    applyTint();
    connect(&settings_, &UserSettings::selectedThemeChanged, this, &WorkspaceLoadingOverlay::applyTint);
    connect(&indexManager_, &LibraryIndexManager::indexProgressChanged, this,
            [this] { update(indexManager_.indexProgress()); });
    // The signal reports only changes, so the present progress is read once by hand.
    update(indexManager_.indexProgress());
}

void WorkspaceLoadingOverlay::applyTint()
{
    const QColor tint = Palette::themeColor(settings_);
    indeterminate_->setTint(tint);
    bar_->setColor(tint);
}

QString WorkspaceLoadingOverlay::statusText(const IndexProgress &progress)
{
    const QString ellipsis = QStringLiteral("\u2026");
    if (progress.scanning) {
        if (progress.folders < 1)
            return QStringLiteral("Preparing") + ellipsis;
        return QStringLiteral("Scanning %1 folders").arg(progress.folders) + ellipsis;
    }
    if (progress.total < 1)
        return QStringLiteral("Preparing") + ellipsis;
    const QLocale locale;
    // toString() groups digits by the default locale: in US English, 1200 of 5000 reads "Indexing
    // 1,200 of 5,000 samples".
    return QStringLiteral("Indexing %1 of %2 samples").arg(locale.toString(progress.processed), locale.toString(progress.total));
}

QString WorkspaceLoadingOverlay::folderText(const IndexProgress &progress)
{
    if (!progress.scanning && progress.total > 0 && progress.folders > 0)
        return QStringLiteral("across %1 folders").arg(progress.folders);
    return QStringLiteral(" ");
}

bool WorkspaceLoadingOverlay::showsDeterminateBar(const IndexProgress &progress)
{
    return !progress.scanning && progress.total >= 1;
}

// Zero counts give "Preparing…" and the indeterminate bar. The manager's own progress is left
// alone, and its next change overwrites this.
void WorkspaceLoadingOverlay::beginLoad()
{
    update(IndexProgress{0, 0, 0, 0, true});
}

QString WorkspaceLoadingOverlay::shownStatus() const
{
    return status_->text();
}

QString WorkspaceLoadingOverlay::shownFolders() const
{
    return folders_->text();
}

// Hides QWidget::update() inside this class, so a plain repaint here has to be asked for as
// QWidget::update().
void WorkspaceLoadingOverlay::update(const IndexProgress &progress)
{
    status_->setText(statusText(progress));
    folders_->setText(folderText(progress));
    // The NaN check comes first, as std::clamp would hand NaN on to the bar; 1.2 becomes 1 and
    // -0.1 becomes 0.
    const double fraction = std::isnan(progress.fraction) ? 0.0 : std::clamp(progress.fraction, 0.0, 1.0);
    bar_->setValue(fraction);
    const bool determinate = showsDeterminateBar(progress);
    bar_->setVisible(determinate);
    indeterminate_->setVisible(!determinate);
}
