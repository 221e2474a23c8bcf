#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

// The arithmetic of the search strip: one line of query text followed by the filter chips,
// scrolled sideways as one piece. The field's slot fills what the chips leave over, so the
// chips sit against the trailing edge until the text needs more room; from then on the slot
// grows with the text and the chips move past the visible width. Pure; any thread.
struct SearchStripLayout {
    static constexpr double minFieldWidth = 58;
    static constexpr double tagGap = 4;              // between the field's slot and the chips
    static constexpr double fieldLeadingPadding = 6;
    static constexpr double caretSlack = 4;          // room after the text for the caret
    static constexpr double caretMargin = 24;        // shown on each side of the caret

    double slot = 0;
    double gap = 0;
    QRectF document;
    QRectF field;
    QRectF chips;

    // For a strip of the given size; none while it has no area. A chips width below 1 counts
    // as no chips.
    static std::optional<SearchStripLayout> compute(QSizeF strip, double textWidth, QSizeF chipsSize,
                                                    double fieldHeight);
    // The rectangle the strip scrolls into view so the caret at x shows with room on each side.
    static QRectF caretRect(double caretX);
};

// Passes a focus value on only when it differs from the last one passed on, so a change that
// arrives through several triggers is reported once. Starts unfocused.
class FocusReport {
public:
    // True when the value is a change to report.
    bool update(bool focused)
    {
        if (focused == last_)
            return false;
        last_ = focused;
        return true;
    }
    bool lastReported() const { return last_; }

private:
    bool last_ = false;
};
