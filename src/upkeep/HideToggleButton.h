#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;
class UserSettings;

// The small square mark button on tree rows, search-result rows and collection pills: "H" on
// grey, on the theme colour when the item is marked hidden; an arrow on orange when the folder
// is marked skipped. A click runs the action.
class HideToggleButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 15;

    HideToggleButton(UserSettings &settings, std::function<void()> action, QWidget *parent = nullptr);

    bool isMarked() const { return isMarked_; }
    void setMarked(bool marked);
    bool isSkipMarked() const { return isSkipMarked_; }
    void setSkipMarked(bool marked);
    bool isAutoSkip() const { return isAutoSkip_; }
    void setAutoSkip(bool autoSkip);
    // The outline of an unmarked button; grey when none is set.
    void setUnmarkedTint(std::optional<QColor> tint);

    // What the button shows on hover, from its state.
    QString helpText() const;
    // The glyph drawn: "arrow.right" when skip-marked, "H" otherwise.
    bool showsArrow() const { return isSkipMarked_; }
    QColor fillColor() const;
    QColor glyphColor() const;

    QSize sizeHint() const override { return {side, side}; }

    // The mark's look for a state, shared with lists that draw marks on their own rows.
    static QString helpText(bool marked, bool skipMarked, bool autoSkip);
    static QColor fillColor(bool marked, bool skipMarked, const QColor &themeColor);
    static QColor glyphColor(bool marked, bool skipMarked);
    // Draws the mark into the box (side x side).
    static void paintMark(QPainter &painter, const QRectF &box, bool marked, bool skipMarked, const QColor &themeColor,
                          std::optional<QColor> unmarkedTint, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refresh();

    UserSettings &settings_;
    std::function<void()> action_;
    bool isMarked_ = false;
    bool isSkipMarked_ = false;
    bool isAutoSkip_ = false;
    std::optional<QColor> unmarkedTint_;
};
