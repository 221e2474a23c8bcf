/*
 * Assembles the tag card and connects the grid, the edit model and the footer buttons. A tap on a
 * pill reaches the model through the grid's callbacks, and refresh then brings the footer in line
 * with the model. The baseline is taken at the first show, so until then Clear is hidden and Save
 * is disabled. Save and Clear write to the store first and emit dismissed afterwards.
 */
#include "editors/TagEditPopUp.h"

#include "editors/ChangeMotion.h"
#include "editors/EditorControls.h"
#include "editors/EditorText.h"
#include "editors/TagGridView.h"
#include "library/annotations/MetadataInheritance.h"
#include "library/annotations/TagStore.h"
#include "settings/UserSettings.h"
#include "ui/AppFont.h"
#include "ui/ColorHex.h"
#include "ui/Palette.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Room for four rows of pills: 4 × 25 for the pills and 3 × 4 for the gaps make 112.
constexpr double gridMaxHeight = 112;
constexpr int footerSpacing = 12;

} // namespace

// The initialisers rely on the order of the members: model_ copies the paths out of item_, and the
// grid's callbacks reach into model_, so both must be declared before grid_.
TagEditPopUp::TagEditPopUp(UserSettings &settings, TagStore &tags, MetadataOverrideStore &overrides,
                           PopUpPresenter &popUps, Item item, QWidget *parent)
    : EditorCard(parent)
    , settings_(settings)
    , tags_(tags)
    , overrides_(overrides)
    , item_(std::move(item))
    , model_(item_.paths)
    , header_(new EditorHeader(QStringLiteral("Tags"), this))
    , grid_(new TagGridView(
          settings, tags, popUps, [this](const QUuid &id) { return model_.state(id); },
          [this](const QUuid &id) {
              model_.toggle(id);
              // Only the header and footer are updated here; the grid asks for the pill states
              // itself once this callback returns.
              refresh();
          },
          [this](const QUuid &id) {
              model_.markCreated(id);
              refresh();
          },
          gridMaxHeight, this))
{
    QVBoxLayout *stack = column();
    stack->addWidget(header_);
    stack->addWidget(grid_);

    auto *footer = new QWidget(this);
    auto *layout = new QHBoxLayout(footer);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(footerSpacing);
    cancelButton_ = new TextButton(QStringLiteral("Cancel"), AppFont::regular11(), footer);
    cancelButton_->setColor(Palette::greyB9);
    clearButton_ = new TextButton(QStringLiteral("Clear"), AppFont::regular11(), footer);
    clearButton_->setColor(colorFromHex(QStringLiteral("F07676")));
    saveButton_ = new TextButton(QStringLiteral("Save"), AppFont::regular11(), footer);
    layout->addWidget(cancelButton_);
    layout->addStretch(1);
    layout->addWidget(clearButton_);
    layout->addWidget(saveButton_);
    stack->addWidget(footer);

    // Cancel writes nothing, so the flips are simply left behind. Tags added, renamed or deleted
    // in the grid have already changed the store and stay that way.
    connect(cancelButton_, &QAbstractButton::clicked, this, &TagEditPopUp::cancelled);
    connect(clearButton_, &QAbstractButton::clicked, this, [this] {
        // Clear ignores pending flips and goes straight to the store.
        model_.clear(tags_);
        emit dismissed();
    });
    connect(saveButton_, &QAbstractButton::clicked, this, [this] {
        model_.save(tags_);
        emit dismissed();
    });
    // A tag deleted from the grid can no longer be saved; Save follows.
    connect(&tags_, &TagStore::tagsChanged, this, &TagEditPopUp::refresh);
    connect(&settings_, &UserSettings::hideFileExtensionsChanged, this, &TagEditPopUp::refresh);
    connect(&settings_, &UserSettings::selectedThemeChanged, this, &TagEditPopUp::refresh);
    // Gives the footer a defined state before the first show: with an empty baseline and no
    // decisions there is nothing to clear or save.
    refresh();
}

void TagEditPopUp::showEvent(QShowEvent *event)
{
    EditorCard::showEvent(event);
    // A card that is hidden and shown again keeps its first baseline; taking a new one would
    // change what the pending decisions are compared with.
    if (baselineBuilt_)
        return;
    baselineBuilt_ = true;
    model_.computeBaseline(tags_, metadataSnapshot(overrides_, tags_));
    // The order matters: the pills take over the fresh baseline while the switch to animation
    // below is still to come, and refresh needs the baseline to decide on Clear.
    grid_->refreshStates();
    refresh();
    // The pills show the baseline; a decision now moves them.
    ChangeMotion::setAnimatesUnder(this, true);
}

QString TagEditPopUp::subtitle() const
{
    const QString name = EditorText::displayName(item_.itemName, item_.itemIsDirectory, settings_.hideFileExtensions());
    return EditorText::subtitle(name, item_.paths.size());
}

void TagEditPopUp::refresh()
{
    header_->setSubtitle(subtitle());
    // Follows the baseline, so switching every pill off by hand does not hide the button.
    clearButton_->setVisible(model_.hasAnyTag());
    const bool canSave = model_.canSave(tags_);
    saveButton_->setEnabled(canSave);
    saveButton_->setColor(Palette::themeColor(settings_));
}
