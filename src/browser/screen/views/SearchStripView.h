#pragma once

#include "browser/screen/SearchStripLayout.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QScrollArea;

// The search bar's text entry: one line of query text followed by the filter chips, laid out
// side by side in a strip that scrolls sideways as one piece (SearchStripLayout). The caret is
// kept in view while typing and moving it; a click in the strip's empty area puts the caret at
// the end of the text; Escape does nothing to the text. The cursor is an I-beam everywhere but
// over the chips. It reports user edits and focus changes (each change once) and nothing
// else; text set from outside is not reported back. Main thread.
class SearchStripView : public QWidget {
    Q_OBJECT
public:
    explicit SearchStripView(QWidget *parent = nullptr);

    QString text() const;
    // Replaces the text without reporting it.
    void setText(const QString &text);
    void setTextColor(const QColor &color);
    // The chips drawn after the text; the strip takes the widget (and drops the previous one).
    void setChips(QWidget *chips);
    QWidget *chips() const { return chips_; }

    // Focuses the field (shortly after the strip is shown when it is not yet), or drops the
    // field's focus while leaving any other widget's focus alone.
    void applyFocus(bool wanted);
    bool isFieldFocused() const;

    QLineEdit *field() const { return field_; }
    QWidget *document() const { return document_; }
    QWidget *chipsHost() const { return chipsHost_; }
    // How far the strip is scrolled to the right.
    int scrollOffset() const;

signals:
    void textEdited(const QString &text);
    void focusChanged(bool focused);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void layoutStrip();
    double textWidth() const;
    void scrollCaretToVisible();
    void focusFieldAtEnd();
    void reportFocus();

    QScrollArea *scrollArea_;
    QWidget *document_;
    QLineEdit *field_;
    QWidget *chipsHost_;
    QPointer<QWidget> chips_;
    FocusReport focusReport_;
    bool pendingFocus_ = false;
};
