#pragma once

#include "browser/screen/SearchPlaceholder.h"

#include <QWidget>

class QLabel;
class SpinnerView;

// What the result list shows while it has no rows: a prompt, "Searching..." after a small
// spinner, or "No results found", at the top of the list on the list's background. Main thread.
class SearchPlaceholderView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 32;

    explicit SearchPlaceholderView(QWidget *parent = nullptr);

    void setKind(SearchPlaceholder::Kind kind);
    SearchPlaceholder::Kind kind() const { return kind_; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SearchPlaceholder::Kind kind_ = SearchPlaceholder::Kind::TypePrompt;
    SpinnerView *spinner_;
    QLabel *label_;
};
