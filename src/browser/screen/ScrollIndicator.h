#pragma once

#include <QAbstractButton>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>

class QAbstractScrollArea;

// Where one list stands, as its own scroll indicator shows it: a thin thumb that shows while the
// user scrolls and fades 0.8 s after, and a "Back to top" button offered when the user scrolls
// back up from more than two screens down, hidden 2.5 s after the last such scroll. Main thread.
class ScrollIndicatorModel : public QObject {
    Q_OBJECT
public:
    // The button is offered only below this many visible heights from the top.
    static constexpr double jumpToTopFactor = 2.0;
    static constexpr int thumbHideDelayMs = 800;
    static constexpr int jumpHideDelayMs = 2500;

    explicit ScrollIndicatorModel(QObject *parent = nullptr);

    double fraction() const { return fraction_; } // 0 at the top, 1 at the bottom
    double thumbRatio() const { return thumbRatio_; } // visible height / content height
    bool isVisible() const { return isVisible_; }
    bool showsJumpToTop() const { return showsJumpToTop_; }
    bool isThumbHidePending() const { return hideTimer_.isActive(); }
    bool isJumpHidePending() const { return jumpHideTimer_.isActive(); }

    // One measurement of the list; moved is true when the user scrolled it.
    void updateScroll(bool moved, double offset, double visibleHeight, double contentHeight);

    // How the list is scrolled to its top; installed by the probe.
    void setScrollToTop(std::function<void()> action) { scrollToTop_ = std::move(action); }
    // The button's action: scroll to the top and withdraw the button at once.
    void jumpToTop();

signals:
    void fractionChanged();
    void thumbRatioChanged();
    void isVisibleChanged();
    void showsJumpToTopChanged();

private:
    void setIsVisible(bool value);
    void setShowsJumpToTop(bool value);

    double fraction_ = 0;
    double thumbRatio_ = 1.0;
    bool isVisible_ = false;
    bool showsJumpToTop_ = false;
    QTimer hideTimer_;
    QTimer jumpHideTimer_;
    std::function<void()> scrollToTop_;
    std::optional<double> lastOffset_;
};

// The indicator models of the browser's lists by section id, each made on first use and kept as
// long as the store. Adding a model announces nothing.
class ScrollIndicatorStore {
public:
    ScrollIndicatorModel &model(const QString &sectionID);
    bool contains(const QString &sectionID) const { return models_.count(sectionID) != 0; }

    // "group_<index>" for a collection's tree, "search_<index>" for its results.
    static QString treeSectionID(int collectionIndex);
    static QString resultSectionID(int collectionIndex);

private:
    std::map<QString, std::unique_ptr<ScrollIndicatorModel>> models_;
};

// Feeds a model from the scroll area around a widget placed inside the list. It finds the area
// (retrying every 0.05 s, at most 20 times, while the widget is not yet inside one), then reports
// every scroll as a user scroll and every change of the content or viewport size as a plain
// measurement; the first measurement never shows the thumb. Everything it holds is weak.
class ScrollViewProbe : public QObject {
    Q_OBJECT
public:
    static constexpr int maxAttachAttempts = 20;
    static constexpr int attachRetryMs = 50;
    static constexpr int scrollToTopMs = 350;

    ScrollViewProbe(QWidget *placedIn, ScrollIndicatorModel *model);
    ~ScrollViewProbe() override;

    void setModel(ScrollIndicatorModel *model) { model_ = model; }
    bool isAttached() const { return !connections_.isEmpty(); }
    int attachAttempts() const { return attachAttempts_; }

    // Scrolls the area to its top in 0.35 s with ease-in-ease-out timing.
    static void scrollToTop(QAbstractScrollArea *area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach();
    void reportScroll(bool userScrolled);

    QPointer<QWidget> placedIn_;
    QPointer<ScrollIndicatorModel> model_;
    QPointer<QAbstractScrollArea> area_;
    QPointer<QWidget> viewport_;
    QList<QMetaObject::Connection> connections_;
    int attachAttempts_ = 0;
    double lastOffset_ = std::numeric_limits<double>::quiet_NaN();
};

// The thumb at the right edge of the list's visible area; it fills its parent and takes no
// clicks.
class ScrollPositionThumb : public QWidget {
    Q_OBJECT
public:
    ScrollPositionThumb(ScrollIndicatorModel &model, double bottomInset, QWidget *parent);

    double opacity() const { return opacity_; }
    // The thumb's rectangle in this widget.
    QRectF thumbRect() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ScrollIndicatorModel> model_;
    double bottomInset_;
    double opacity_ = 0;
    QVariantAnimation fade_;
};

// The "Back to top" button at the top right of the list's visible area.
class ScrollToTopButton : public QAbstractButton {
    Q_OBJECT
public:
    ScrollToTopButton(ScrollIndicatorModel &model, int inset, int contentInset, QWidget *parent);

    double opacity() const { return opacity_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();
    void follow();

    QPointer<ScrollIndicatorModel> model_;
    int inset_;
    int contentInset_;
    double opacity_ = 0;
    QVariantAnimation fade_;
};
