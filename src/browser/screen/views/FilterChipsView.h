#pragma once

#include "browser/screen/FilterChips.h"

#include <QColor>
#include <QList>
#include <QWidget>

class QAbstractButton;

// The active filters as small chips in a row, each with its remove button: the folder icon,
// the key (with the link icon and the relative key when that passes too), the BPM range, one
// chip per tag, the shuffle icon. Chip texts are drawn as plain text. Empty without chips.
// Main thread.
class FilterChipsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int chipHeight = 18;
    static constexpr int spacing = 4;

    explicit FilterChipsView(QWidget *parent = nullptr);

    // Rebuilds the row when the chips or the accent colour changed.
    void setChips(const QList<FilterChip> &chips, const QColor &accent);
    const QList<FilterChip> &chipList() const { return chips_; }
    // The remove button of the chip at the index, for tests and the keyboard.
    QAbstractButton *removeButton(int index) const;

signals:
    void removeRequested(const FilterChip &chip);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QList<FilterChip> chips_;
    QColor accent_;
    QList<QAbstractButton *> removeButtons_;
};
