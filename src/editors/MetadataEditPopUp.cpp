/*
 * Builds the BPM or key card and keeps its controls in step with the model. User input goes to the
 * model first; refresh then reads the model and updates the widgets. Which editor exists is fixed
 * at construction by the context's field, so the other editor's pointers stay null and are checked
 * before use. Save, Clear and Cancel leave the card as signals, while Detect only changes what is
 * shown.
 */
#include "editors/MetadataEditPopUp.h"

#include "editors/BPMField.h"
#include "editors/ChangeMotion.h"
#include "editors/EditorControls.h"
#include "editors/EditorText.h"
#include "editors/PianoKeyGrid.h"
#include "settings/UserSettings.h"
#include "ui/AppFont.h"
#include "ui/ColorHex.h"
#include "ui/FittedFieldWidth.h"
#include "ui/Palette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int rowHeight = 25;
constexpr int footerSpacing = 12;
constexpr int bpmWordGap = 3;

// The grey rounded face behind the BPM field and its word.
class BPMRow : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath face;
        face.addRoundedRect(QRectF(rect()), KeyFace::cornerRadius, KeyFace::cornerRadius);
        painter.fillPath(face, Palette::grey33);
    }
};

TextButton *footerButton(const QString &title, QWidget *parent)
{
    return new TextButton(title, AppFont::regular11(), parent);
}

} // namespace

// The order matters. The controls, footer included, must exist before the field gets its text,
// because setText can fire textChanged, which runs refresh, and refresh touches the footer buttons
// without checking them.
MetadataEditPopUp::MetadataEditPopUp(UserSettings &settings, MetadataEditContext context, QWidget *parent)
    : EditorCard(parent)
    , settings_(settings)
    , model_(std::move(context))
{
    QVBoxLayout *stack = column();
    header_ = new EditorHeader(model_.isBPMMode() ? QStringLiteral("BPM") : QStringLiteral("Key"), this);
    stack->addWidget(header_);
    stack->addWidget(model_.isBPMMode() ? makeBPMRow() : makeKeyEditor());
    stack->addWidget(makeFooter());

    connect(this, &EditorCard::backgroundClicked, this, [this] {
        if (bpmField_)
            bpmField_->clearFocus();
    });
    connect(&settings_, &UserSettings::hideFileExtensionsChanged, this, &MetadataEditPopUp::refresh);
    connect(&settings_, &UserSettings::selectedThemeChanged, this, &MetadataEditPopUp::refresh);

    model_.loadInitialValues();
    if (bpmField_)
        bpmField_->setText(model_.bpmText());
    // Needed even after setText: an empty initial text changes nothing in the field and so fires
    // no signal, and the key editor has no text at all.
    refresh();
    // The first values are in; a change of the pitch or the mode now moves the marks.
    ChangeMotion::setAnimatesUnder(this, true);
}

// Equal stretches on both sides keep the field and its word centred together as the field grows
// with its text.
QWidget *MetadataEditPopUp::makeBPMRow()
{
    bpmRow_ = new BPMRow(this);
    bpmRow_->setFixedHeight(rowHeight);
    bpmRow_->installEventFilter(this);
    auto *layout = new QHBoxLayout(bpmRow_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bpmField_ = new QLineEdit(bpmRow_);
    BPMField::style(bpmField_, QString());
    bpmField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; border: none; padding: 0; }")
                                 .arg(Palette::greyB9.name()));
    bpmField_->setTextMargins(0, 0, 0, 0);
    bpmWord_ = new QLabel(QStringLiteral("BPM"), bpmRow_);
    bpmWord_->setFont(AppFont::regular11());
    QPalette palette = bpmWord_->palette();
    palette.setColor(QPalette::WindowText, Palette::grey6A);
    bpmWord_->setPalette(palette);
    bpmWord_->installEventFilter(this);
    layout->addStretch(1);
    layout->addWidget(bpmField_);
    // This spacer is item 2 of the layout, after the stretch and the field. refresh finds it by
    // that index to open or close the gap, so adding an item before it means changing the index
    // there.
    layout->addSpacing(0);
    layout->addWidget(bpmWord_);
    layout->addStretch(1);
    // The model filters what was typed. If "12a4" comes back as "124", setText fires this handler
    // again with "124", which now matches, and that inner call does the refresh. The outer call
    // returns so the work is not done twice.
    connect(bpmField_, &QLineEdit::textChanged, this, [this](const QString &text) {
        const QString shown = model_.setBPMText(text);
        if (shown != text) {
            bpmField_->setText(shown);
            return;
        }
        refresh();
    });
    return bpmRow_;
}

QWidget *MetadataEditPopUp::makeKeyEditor()
{
    auto *editor = new QWidget(this);
    auto *layout = new QVBoxLayout(editor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(KeyFace::keyGap);
    keyGrid_ = new PianoKeyGrid(settings_, editor);
    // The grid only reports the tap. The model decides whether it sets or clears the choice, and
    // refresh brings the result back to the grid.
    connect(keyGrid_, &PianoKeyGrid::keyTapped, this, [this](int pitch) {
        model_.togglePitch(pitch);
        refresh();
    });
    layout->addWidget(keyGrid_);
    const KeyModeRow row = KeyModeRow::make(settings_, editor);
    majorButton_ = row.major;
    minorButton_ = row.minor;
    connect(majorButton_, &QAbstractButton::clicked, this, [this] {
        model_.setMinor(false);
        refresh();
    });
    connect(minorButton_, &QAbstractButton::clicked, this, [this] {
        model_.setMinor(true);
        refresh();
    });
    layout->addWidget(row.row);
    return editor;
}

QWidget *MetadataEditPopUp::makeFooter()
{
    auto *footer = new QWidget(this);
    auto *layout = new QHBoxLayout(footer);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(footerSpacing);
    cancelButton_ = footerButton(QStringLiteral("Cancel"), footer);
    cancelButton_->setColor(Palette::greyB9);
    detectButton_ = footerButton(QStringLiteral("Detect"), footer);
    clearButton_ = footerButton(QStringLiteral("Clear"), footer);
    clearButton_->setColor(colorFromHex(QStringLiteral("F07676")));
    saveButton_ = footerButton(QStringLiteral("Save"), footer);
    layout->addWidget(cancelButton_);
    // The stretch holds Cancel at the left and the other buttons at the right. refresh shows at
    // most one of Detect and Clear, so they take turns in the same place.
    layout->addStretch(1);
    layout->addWidget(detectButton_);
    layout->addWidget(clearButton_);
    layout->addWidget(saveButton_);
    connect(cancelButton_, &QAbstractButton::clicked, this, &MetadataEditPopUp::cancelled);
    connect(clearButton_, &QAbstractButton::clicked, this, &MetadataEditPopUp::cleared);
    // setText refreshes through textChanged only if the text differs, and the key editor has no
    // field, so refresh is called here as well.
    connect(detectButton_, &QAbstractButton::clicked, this, [this] {
        model_.detect();
        if (bpmField_)
            bpmField_->setText(model_.bpmText());
        refresh();
    });
    connect(saveButton_, &QAbstractButton::clicked, this, &MetadataEditPopUp::save);
    return footer;
}

// Reads the setting on each call, so the refresh tied to hideFileExtensionsChanged is enough to
// update the header. The count covers all edited paths, not just the clicked one.
QString MetadataEditPopUp::subtitle() const
{
    const MetadataEditContext &context = model_.context();
    const QString name = EditorText::displayName(context.itemName, context.itemIsDirectory, settings_.hideFileExtensions());
    return EditorText::subtitle(name, context.paths.size());
}

// The model returns nothing while the value cannot be saved, and then no signal goes out.
// Otherwise the type held in the variant chooses the signal.
void MetadataEditPopUp::save()
{
    const std::optional<MetadataEditPopUpModel::SavedValue> value = model_.save();
    if (!value)
        return;
    if (const qint64 *bpm = std::get_if<qint64>(&*value))
        emit bpmSaved(*bpm);
    else
        emit keySaved(std::get<MusicalKey>(*value));
}

bool MetadataEditPopUp::eventFilter(QObject *watched, QEvent *event)
{
    // A click anywhere on the BPM row puts the keyboard into its field.
    if ((watched == bpmRow_ || watched == bpmWord_) && event->type() == QEvent::MouseButtonPress) {
        // The row, its word and the field are made together, so the field exists whenever one of
        // the two watched widgets matches. The cursor goes to the end without selecting, and
        // returning true stops the press from being handled further.
        bpmField_->setFocus(Qt::MouseFocusReason);
        bpmField_->end(false);
        return true;
    }
    return EditorCard::eventFilter(watched, event);
}

// Brings every control in line with the model and the settings. It changes nothing in the model,
// so it can run after any change, in any number.
void MetadataEditPopUp::refresh()
{
    const QColor theme = Palette::themeColor(settings_);
    header_->setSubtitle(subtitle());
    if (bpmField_) {
        // The field is as wide as its text, and no width at all while empty.
        const QString text = model_.bpmText();
        // Rounded up, so that a fraction of a pixel does not cut the last digit: 20.3 becomes 21.
        const int width = text.isEmpty() ? 0 : int(std::ceil(fittedFieldWidth(text, AppFont::regular11(), 0, 200).width));
        bpmField_->setFixedWidth(width);
        // Resizing a spacer does not tell its layout, so the invalidate below is needed for the
        // new gap to take effect.
        static_cast<QHBoxLayout *>(bpmRow_->layout())->itemAt(2)->spacerItem()->changeSize(text.isEmpty() ? 0 : bpmWordGap, 0);
        bpmRow_->layout()->invalidate();
    }
    if (keyGrid_) {
        keyGrid_->setSelectedPitch(model_.selectedPitch());
        keyGrid_->setQuality(model_.isMinor());
        // Without a pitch the mode buttons are only dimmed, not disabled, so the mode can be
        // picked before the pitch.
        const double opacity = model_.selectedPitch() ? 1.0 : 0.35;
        for (KeyModeButton *button : {majorButton_, minorButton_}) {
            // True for exactly one button: in minor, the minor button gives true == true and the
            // major one true == false; in major it is the other way round.
            const bool chosen = model_.isMinor() == (button == minorButton_);
            button->setLook({chosen, chosen});
            button->setOpacity(opacity);
        }
    }
    const MetadataEditPopUpModel::MiddleButton middle = model_.middleButton();
    // With MiddleButton::none both comparisons fail and both buttons are hidden.
    detectButton_->setVisible(middle == MetadataEditPopUpModel::MiddleButton::detect);
    clearButton_->setVisible(middle == MetadataEditPopUpModel::MiddleButton::clear);
    const bool matches = model_.matchesDetected();
    detectButton_->setEnabled(!matches);
    detectButton_->setColor(theme);
    saveButton_->setEnabled(model_.canSave());
    saveButton_->setColor(theme);
}
