/*
 * Gives a line edit the BPM field look through its own properties, a style sheet and its palette;
 * it installs no validator or length limit.
 */
#include "editors/BPMField.h"

#include "ui/AppFont.h"
#include "ui/Palette.h"

namespace BPMField {

void style(QLineEdit *field, const QString &placeholder)
{
    field->setPlaceholderText(placeholder);
    field->setFrame(false);
    field->setAlignment(Qt::AlignCenter);
    field->setFont(AppFont::regular11());
    field->setFixedHeight(height);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 3px; }")
                             .arg(Palette::grey33.name(), Palette::greyB9.name()));
    // The style sheet sets no placeholder colour, so the dimmer grey of the placeholder goes
    // through the palette.
    QPalette palette = field->palette();
    palette.setColor(QPalette::PlaceholderText, Palette::grey6A);
    palette.setColor(QPalette::Text, Palette::greyB9);
    field->setPalette(palette);
}

} // namespace BPMField
