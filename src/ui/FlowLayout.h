#pragma once

#include <QEasingCurve>
#include <QLayout>
#include <QList>
#include <QPointF>

#include <optional>

class QVariantAnimation;

// A layout that places its widgets left to right at their size hints and wraps them into rows,
// with spacing() between neighbours in a row and between rows. While one item is dragged
// (setDrag) the others close up around a gap of its size at the drop position, the dragged item
// is shifted by the drag's translation, and the last item (an add button) always stays last.
// Hidden widgets take no place and are not counted in the indices.
// Height depends on width (heightForWidth); a change of the items can glide to its new height
// along with the widgets (glideHeight). Main thread only.
class FlowLayout : public QLayout {
    Q_OBJECT
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 5);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    // Inserts a widget at the given position among all items (appends when out of range).
    void insertWidget(int index, QWidget *widget);
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    int spacing() const override;
    void setSpacing(int spacing) override;

    // The drag: the position of the dragged item and of the drop target among the visible items
    // (see FlowArrangement::place). With no dragged item the layout is plain.
    void setDrag(std::optional<int> draggingIndex, std::optional<int> targetIndex);
    // How far the dragged item is moved from its own place.
    void setDragTranslation(QPointF translation);
    std::optional<int> draggingIndex() const { return m_dragging; }
    std::optional<int> targetIndex() const { return m_target; }
    // Where the gap stands in the parent widget, while dragging.
    std::optional<QRect> gapGeometry() const { return m_gap; }
    // When above zero, widgets that change place glide there over this many milliseconds (the
    // dragged one always follows the pointer at once). Zero, the default, places them at once.
    void setAnimationDuration(int milliseconds) { m_animationMs = milliseconds; }
    // The curve of those glides (an ease-out by default).
    void setAnimationCurve(const QEasingCurve &curve) { m_curve = curve; }
    int animationDuration() const { return m_animationMs; }
    // Whether a widget whose size changes glides to its new size along with its new place (for
    // changes whose sizes move with the layout). Off, the default, it takes a new size at once and
    // only widgets that keep their size glide.
    void setGlidesResizes(bool glides) { m_glidesResizes = glides; }
    bool glidesResizes() const { return m_glidesResizes; }
    const QEasingCurve &animationCurve() const { return m_curve; }
    // Before a change of the items: the height the layout asks for (heightForWidth) moves from
    // the height it has now to the items' own over the glide's duration and curve, the widget
    // asking its parent for room again at each step, so that what lies below follows; rows that
    // keep their height end it at its first step. Called again under way it turns from where it
    // stands. With no duration or nothing shown the items' own height holds at once.
    void glideHeight();
    bool isGlidingHeight() const;

    // Moves a widget to a frame as the layout moves its own: gliding there over `milliseconds`
    // with the curve when that is above zero and the widget is shown, had a first place and keeps
    // its size; at once otherwise. For items that stand in for a widget of their own.
    static void moveWidget(QWidget *widget, const QRect &frame, int milliseconds, const QEasingCurve &curve);

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QLayoutItem *> visibleItems() const;
    // The height the items take at the width.
    int rowsHeight(int width) const;
    void place(QLayoutItem *item, const QRect &frame, bool animated);
    // Starts or keeps the glide of a widget to the frame; false when it must go there at once.
    static bool glide(QWidget *widget, const QRect &frame, int milliseconds, const QEasingCurve &curve,
                      bool resizes = false);
    static void markPlaced(QWidget *widget);

    QList<QLayoutItem *> m_items;
    int m_spacing;
    std::optional<int> m_dragging;
    std::optional<int> m_target;
    QPointF m_translation;
    std::optional<QRect> m_gap;
    int m_animationMs = 0;
    bool m_glidesResizes = false;
    QEasingCurve m_curve{QEasingCurve::OutCubic};
    // The share of the way from m_heightFrom to the rows' height while the height glides.
    QVariantAnimation *m_heightGlide;
    int m_heightFrom = 0;
    QRect m_laidOut;
};
