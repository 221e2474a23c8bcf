#pragma once

#include "browser/screen/SearchPlaceholder.h"

#include <QWidget>

class QLabel;
class SpinnerView;

// What the result list shows while it has no rows: a prompt, "Searching..." after a small
// spinner, or "No results found", in a 32 px line at the top of the list on the list's grey
// band (inset 8 from the sides, as the rows are), the text 10 further in. Main thread.
class SearchPlaceholderView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 32;
    static constexpr int bandInset = 8;   // the rows' inset from the list's sides
    static constexpr int textPadding = 10; // the text's inset within the band

    explicit SearchPlaceholderView(QWidget *parent = nullptr);

    void setKind(SearchPlaceholder::Kind kind);
    SearchPlaceholder::Kind kind() const { return kind_; }
    QString text() const;
    // The grey band behind the line, and where the text starts.
    QRect bandRect() const;
    int textLeft() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SearchPlaceholder::Kind kind_ = SearchPlaceholder::Kind::TypePrompt;
    SpinnerView *spinner_;
    QLabel *label_;
};
