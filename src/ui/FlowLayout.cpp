/*
 * Connects the row arithmetic of FlowArrangement to Qt's layout system and animates the result.
 * setGeometry() measures the visible items, has their frames computed and passes each to place(),
 * which lets glide() animate the widget or sets the frame at once. Drag changes run setGeometry()
 * again in the current rectangle. A height glide works through the parent instead: each animation
 * step calls updateGeometry(), and heightForWidth() then answers with a height between the old and
 * the new one.
 */
#include "ui/FlowLayout.h"

#include "ui/FlowArrangement.h"

#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <QWidget>
#include <QWidgetItem>

#include <algorithm>
#include <cmath>

namespace {

// The object name by which glide() finds the animation already running on a widget.
const QString moveName = QStringLiteral("flowLayoutMove");
// A dynamic property set on a widget once it has been placed while visible; glide() animates only
// widgets that carry it.
const char *const placedName = "flowLayoutPlaced";

std::vector<QSizeF> sizeHints(const QList<QLayoutItem *> &items)
{
    std::vector<QSizeF> sizes;
    sizes.reserve(static_cast<std::size_t>(items.size()));
    for (QLayoutItem *item : items)
        sizes.emplace_back(item->sizeHint());
    return sizes;
}

} // namespace

FlowLayout::FlowLayout(QWidget *parent, int spacing)
    : QLayout(parent)
    , m_spacing(spacing)
    , m_heightGlide(new QVariantAnimation(this))
{
    setContentsMargins(0, 0, 0, 0);
    m_heightGlide->setStartValue(0.0);
    m_heightGlide->setEndValue(1.0);
    connect(m_heightGlide, &QVariantAnimation::valueChanged, this, [this] {
        // Past its start the change has been made: rows that kept their height leave nothing to glide.
        if (m_heightGlide->currentTime() > 0 && rowsHeight(m_laidOut.width()) == m_heightFrom) {
            m_heightGlide->stop();
            return;
        }
        if (QWidget *widget = parentWidget())
            widget->updateGeometry();
    });
}

FlowLayout::~FlowLayout()
{
    // takeAt() returns null once the list is empty, which ends the loop. The items belong to the
    // layout; deleting them does not delete their widgets.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

void FlowLayout::insertWidget(int index, QWidget *widget)
{
    // Gives the widget the layout's parent widget as its own parent.
    addChildWidget(widget);
    auto *item = new QWidgetItemV2(widget);
    if (index < 0 || index > m_items.size())
        index = static_cast<int>(m_items.size());
    m_items.insert(index, item);
    invalidate();
}

int FlowLayout::count() const
{
    return static_cast<int>(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    // The caller owns the item from here on.
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

int FlowLayout::spacing() const
{
    return m_spacing;
}

void FlowLayout::setSpacing(int spacing)
{
    m_spacing = spacing;
    invalidate();
}

void FlowLayout::setDrag(std::optional<int> draggingIndex, std::optional<int> targetIndex)
{
    if (draggingIndex == m_dragging && targetIndex == m_target)
        return;
    m_dragging = draggingIndex;
    m_target = targetIndex;
    // Cleared so that the next drag does not begin with the shift of the last one.
    if (!m_dragging)
        m_translation = {};
    setGeometry(geometry());
}

void FlowLayout::setDragTranslation(QPointF translation)
{
    if (translation == m_translation)
        return;
    m_translation = translation;
    if (m_dragging)
        setGeometry(geometry());
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    const int rows = rowsHeight(width);
    if (!isGlidingHeight())
        return rows;
    // On the way from the height it had to the rows' own at whatever width it is given.
    const double share = m_heightGlide->currentValue().toDouble();
    // From 30 to rows of 60, a share of 0.5 gives 45. The rows are measured anew on each call, so
    // a width that changes under way still leads to the right end height.
    return m_heightFrom + static_cast<int>(std::lround((rows - m_heightFrom) * share));
}

void FlowLayout::glideHeight()
{
    const QWidget *widget = parentWidget();
    // Stopped before the checks, so a glide under way ends even when no new one can start.
    m_heightGlide->stop();
    // It starts from the frame last laid out (an invalidated layout forgets its geometry).
    if (m_animationMs <= 0 || !widget || !widget->isVisible() || !m_laidOut.isValid())
        return;
    // During a glide this is the height reached so far, so a new glide goes on from there without
    // a jump.
    m_heightFrom = m_laidOut.height();
    m_heightGlide->setDuration(m_animationMs);
    m_heightGlide->setEasingCurve(m_curve);
    m_heightGlide->start();
}

bool FlowLayout::isGlidingHeight() const
{
    return m_heightGlide->state() == QAbstractAnimation::Running;
}

int FlowLayout::rowsHeight(int width) const
{
    const QMargins margins = contentsMargins();
    // Kept at zero or above when the margins are wider than the width; each item then gets a row
    // of its own.
    const double inner = std::max(0, width - margins.left() - margins.right());
    const QSizeF size = FlowArrangement::sizeThatFits(sizeHints(visibleItems()), inner, m_spacing);
    return static_cast<int>(std::ceil(size.height())) + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const QSizeF size = FlowArrangement::sizeThatFits(sizeHints(visibleItems()), std::nullopt, m_spacing);
    return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())))
        .grownBy(margins);
}

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest item; the height then follows from heightForWidth.
    QSize size(0, 0);
    for (QLayoutItem *item : visibleItems())
        size = size.expandedTo(item->minimumSize());
    return size.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    // Must come first: contentsRect() below is derived from the rectangle stored here.
    QLayout::setGeometry(rect);
    m_laidOut = rect;
    const QList<QLayoutItem *> items = visibleItems();
    const QRectF bounds = contentsRect();
    const FlowArrangement::Placement placement =
        FlowArrangement::place(sizeHints(items), bounds, m_spacing, m_dragging, m_target);
    m_gap.reset();
    if (placement.gap)
        m_gap = placement.gap->toRect();
    for (qsizetype i = 0; i < items.size(); ++i) {
        QRectF frame = placement.frames[static_cast<std::size_t>(i)];
        // The gap is present only when the arrangement accepted the drag. With an index out of
        // range or a single item there is none, and the item is placed like the others.
        const bool dragged = m_dragging && *m_dragging == i && placement.gap;
        if (dragged)
            frame.translate(m_translation);
        place(items[i], frame.toRect(), !dragged && m_animationMs > 0);
    }
}

void FlowLayout::place(QLayoutItem *item, const QRect &frame, bool animated)
{
    QWidget *widget = item->widget();
    // True means the widget is already at the frame or on its way there; setting the geometry as
    // well would make it jump to the end.
    if (widget && glide(widget, frame, animated ? m_animationMs : 0, m_curve, m_glidesResizes))
        return;
    item->setGeometry(frame);
    if (widget)
        markPlaced(widget);
}

void FlowLayout::moveWidget(QWidget *widget, const QRect &frame, int milliseconds, const QEasingCurve &curve)
{
    if (glide(widget, frame, milliseconds, curve))
        return;
    widget->setGeometry(frame);
    markPlaced(widget);
}

bool FlowLayout::glide(QWidget *widget, const QRect &frame, int milliseconds, const QEasingCurve &curve,
                       bool resizes)
{
    auto *running = widget->findChild<QPropertyAnimation *>(moveName, Qt::FindDirectChildrenOnly);
    // A widget's first place is taken at once: it has nowhere to glide from. One that changes
    // size glides only when sizes move too; it glides from where it stands, mid-glide included.
    if (milliseconds <= 0 || !widget->isVisible() || !widget->property(placedName).toBool()) {
        // Deleting the animation stops it, so it cannot overwrite the geometry the caller is about
        // to set.
        delete running;
        return false;
    }
    // A glide to the same frame is left running. Layout passes repeat, for instance at each step
    // of a height glide, and restarting it each time would keep putting off its arrival.
    if (running && running->endValue().toRect() == frame)
        return true;
    if (!resizes && widget->geometry().size() != frame.size()) {
        delete running;
        return false;
    }
    delete running;
    if (widget->geometry() == frame)
        return true;
    // The widget is the animation's parent, so the animation goes with it if the widget is
    // destroyed midway.
    auto *move = new QPropertyAnimation(widget, "geometry", widget);
    move->setObjectName(moveName);
    move->setDuration(milliseconds);
    move->setEasingCurve(curve);
    move->setStartValue(widget->geometry());
    move->setEndValue(frame);
    move->start(QAbstractAnimation::DeleteWhenStopped);
    return true;
}

void FlowLayout::markPlaced(QWidget *widget)
{
    // A widget placed while hidden stays unmarked, so it appears at its place instead of gliding
    // in from an old one.
    if (widget->isVisible())
        widget->setProperty(placedName, true);
}

QList<QLayoutItem *> FlowLayout::visibleItems() const
{
    QList<QLayoutItem *> visible;
    visible.reserve(m_items.size());
    for (QLayoutItem *item : m_items) {
        // A widget item counts as empty while its widget is explicitly hidden. Drag indices and
        // placement frames both refer to this filtered list, not to m_items.
        if (!item->isEmpty())
            visible.append(item);
    }
    return visible;
}
