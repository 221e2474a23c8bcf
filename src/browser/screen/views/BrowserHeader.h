#pragma once

#include <QVariantAnimation>
#include <QWidget>

class FilterChipsView;
class IconStackButton;
class QLabel;
class SearchStripView;

// The top row of the browser screen: the title "Browser", or while search is shown the search
// bar over it (the search strip with its chips, and a clear area at its end where the screen
// lays the filter button), then the button that shows and dismisses the search, its magnifier
// and cross cross-fading. It keeps no search state: the screen sets what it shows. Main thread.
class BrowserHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 32;
    static constexpr int topPadding = 2;
    static constexpr int sidePadding = 10;
    static constexpr int searchBarHeight = 28;
    static constexpr int filterAreaWidth = 24;

    explicit BrowserHeader(QWidget *parent = nullptr);

    void setShowSearch(bool show, bool animated);
    bool showsSearch() const { return showSearch_; }

    SearchStripView *strip() const { return strip_; }
    FilterChipsView *chips() const { return chips_; }
    IconStackButton *toggleButton() const { return toggle_; }
    QWidget *searchBar() const { return searchBar_; }
    QLabel *title() const { return title_; }
    // The clear area at the end of the search bar, kept for the filter button, in this
    // widget's coordinates.
    QRect filterButtonArea() const;

signals:
    void toggleRequested();

private:
    void setIconBlend(double searchShown);

    QLabel *title_;
    QWidget *searchBar_;
    SearchStripView *strip_;
    FilterChipsView *chips_;
    QWidget *filterArea_;
    IconStackButton *toggle_;
    QVariantAnimation iconFade_;
    bool showSearch_ = false;
};
