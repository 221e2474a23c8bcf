#pragma once

#include <QLineEdit>

// The look of the editors' BPM text fields: no frame, centred grey text on a rounded "333333"
// face 25 high; Return does nothing. Main thread only.
namespace BPMField {

inline constexpr int height = 25;

void style(QLineEdit *field, const QString &placeholder);

} // namespace BPMField
