/*
 * Builds the settings screen as a scrolling column of sections above a fixed footer and keeps its
 * controls in step with the settings models. Data runs in a circle: a control hands its new value
 * to SettingsActions, the models signal a change, and refresh reads every value back into the
 * pills, the swatches and the sync button. A control is therefore not updated by the click itself.
 * The row lists come from SettingsRows, and the pills built from them are remembered together with
 * their rows so that refresh can reach them.
 */
#include "app/SettingsView.h"

#include "app/SettingsActions.h"
#include "app/SettingsFooter.h"
#include "app/SettingsWidgets.h"
#include "audition/AudioPlayerManager.h"
#include "browser/screen/ScrollIndicator.h"
#include "platform/NotificationCenter.h"
#include "settings/SyncSettings.h"
#include "settings/UserSettings.h"
#include "ui/AppFont.h"
#include "ui/IconView.h"
#include "ui/Palette.h"
#include "ui/PopUpButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kSidePadding = 16;
constexpr int kRowSpacing = 4;

// A plain child widget does not paint its Window colour unless autoFillBackground is on, so both
// the flag and the palette entry are needed.
void fill(QWidget *widget, const QColor &color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

QWidget *sectionHeader(const QString &title)
{
    auto *header = new QLabel(title);
    header->setFont(AppFont::medium16());
    header->setFixedHeight(24);
    header->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
    QPalette palette = header->palette();
    palette.setColor(QPalette::WindowText, Palette::white);
    header->setPalette(palette);
    return header;
}

// A label at the leading edge and a control at the trailing edge.
QWidget *row(const QString &label, QWidget *control)
{
    auto *widget = new QWidget;
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
    // The stretch of 1 gives the label all spare width, which pushes the control to the trailing
    // edge.
    layout->addWidget(new SettingsLabel(label), 1);
    layout->addSpacing(8);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return widget;
}

// The rows come in without a parent; adding them to the layout makes them children of the new
// widget, which then owns them. The margins are zero because each row brings its own side padding.
QWidget *stacked(const QList<QWidget *> &rows)
{
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kRowSpacing);
    for (QWidget *row : rows)
        layout->addWidget(row);
    return widget;
}

} // namespace

// Builds the widgets from top to bottom, connects the models and refreshes once at the end.
// refresh uses swatches_, syncNow_ and pills_, so it must not run before all sections are built.
SettingsView::SettingsView(UserSettings &settings, SyncSettings &sync, PopUpPresenter &popUps,
                           LibraryIndexManager &index, QWidget *parent)
    : QWidget(parent)
    , settings_(settings)
    , sync_(sync)
    , actions_(new SettingsActions(settings, sync, popUps, index, this))
    , scrollIndicator_(new ScrollIndicatorModel(this))
{
    fill(this, Palette::grey22);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hiding the bars does not stop scrolling; the thumb created further down shows the position
    // instead.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport is a widget of its own, so filling the view does not colour it.
    fill(scroll_->viewport(), Palette::grey22);
    outer->addWidget(scroll_, 1);

    auto *content = new QWidget;
    fill(content, Palette::grey22);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const QList<QColor> themes = {Palette::theme0, Palette::theme1, Palette::theme2, Palette::theme3,
                                  Palette::theme4, Palette::theme5, Palette::theme6, Palette::theme7};
    // The index handed over is the position in the list above, and refresh selects a swatch by the
    // same number. Reordering the colours would change which one a stored theme index marks.
    swatches_ = new SwatchRow(themes, [this](int index) { actions_->setSelectedTheme(index); });
    addSection(layout, QStringLiteral("Theme Color"), 4, 10, swatches_);
    addSection(layout, QStringLiteral("Browser"), 16, 10, rowsOf(SettingsRows::browserRows()));
    addSection(layout, QStringLiteral("Playback"), 16, 10, rowsOf(SettingsRows::playbackRows()));

    syncNow_ = new SettingsLinkButton(QStringLiteral("PhArrowsClockwise"), QSize(15, 15), QStringLiteral("Sync now"),
                                  AppFont::regular13());
    connect(syncNow_, &QAbstractButton::clicked, this, [this] { actions_->syncNow(); });
    auto *syncing = rowsOf(SettingsRows::syncingRows());
    auto *syncNowRow = new QWidget;
    auto *syncNowLayout = new QHBoxLayout(syncNowRow);
    syncNowLayout->setContentsMargins(kSidePadding, 2, kSidePadding, 0);
    syncNowLayout->addWidget(syncNow_);
    syncNowLayout->addStretch();
    // Joins the layout of the sync rows rather than the section column, so the usual row spacing
    // applies: 4 px plus the top margin of 2 puts it 6 px below the last pill row.
    syncing->layout()->addWidget(syncNowRow);
    addSection(layout, QStringLiteral("Syncing"), 16, 6, syncing);
    addSection(layout, QStringLiteral("Shortcuts"), 16, 10, shortcutRows());
    // The content is stretched to the viewport when that is taller; this takes up the surplus so
    // the sections stay together at the top.
    layout->addStretch();
    // The scroll area takes ownership of the content, whose layout is already set and filled at
    // this point.
    scroll_->setWidget(content);

    // The screen's own thin scroll thumb, fed from where the content stands.
    new ScrollViewProbe(content, scrollIndicator_);
    new ScrollPositionThumb(*scrollIndicator_, 0, scroll_);

    // Sits in the outer layout, outside the scroll area, so it stays in place while the sections
    // scroll.
    outer->addWidget(footer());

    // A generic lambda because the senders and signal types differ. A setting that gets a new row
    // also needs its signal listed below, or its pill keeps the old text after a change, even one
    // made with the pill itself.
    const auto refreshOn = [this](auto *sender, auto signal) { connect(sender, signal, this, &SettingsView::refresh); };
    refreshOn(&settings_, &UserSettings::selectedThemeChanged);
    refreshOn(&settings_, &UserSettings::hideFileExtensionsChanged);
    refreshOn(&settings_, &UserSettings::skipNestedSubfoldersChanged);
    refreshOn(&settings_, &UserSettings::separateMIDIFilesChanged);
    refreshOn(&settings_, &UserSettings::sortByBPMChanged);
    refreshOn(&settings_, &UserSettings::sortRomanNumeralsChanged);
    refreshOn(&settings_, &UserSettings::keySpellingChanged);
    refreshOn(&settings_, &UserSettings::midiInstrumentChanged);
    refreshOn(&settings_, &UserSettings::midiOctaveShiftChanged);
    refreshOn(&settings_, &UserSettings::midiCatchNotesChanged);
    refreshOn(&settings_, &UserSettings::autoPauseWhenUnfocusedChanged);
    refreshOn(&sync_, &SyncSettings::checkDriveStateChanged);
    refreshOn(&sync_, &SyncSettings::detectMissingItemsChanged);
    refreshOn(&sync_, &SyncSettings::notifyPathUpdatesChanged);
    refresh();
}

void SettingsView::addSection(QVBoxLayout *content, const QString &title, int spacingAbove, int headerGap,
                              QWidget *rows)
{
    content->addSpacing(spacingAbove);
    content->addWidget(sectionHeader(title));
    content->addSpacing(headerGap);
    // Aligned left, the swatch row keeps to its size hint of 400 px at most, while other rows fill
    // the width. The comparison works only because swatches_ is assigned before its section is
    // added.
    content->addWidget(rows, 0, rows == swatches_ ? Qt::AlignLeft : Qt::Alignment());
}

QWidget *SettingsView::rowsOf(const QList<SettingsRows::Row> &rows)
{
    QList<QWidget *> widgets;
    for (const SettingsRows::Row &entry : rows) {
        // The setting is copied into the lambda, which outlives the loop and its reference to the
        // row.
        auto *pill = new SettingsPill([this, setting = entry.setting](int value) { actions_->write(setting, value); });
        // Keeps a copy of the row beside its pill: refresh needs the control and the setting, and
        // pill() searches by setting.
        pills_.append({entry, pill});
        widgets.append(row(entry.label, pill));
    }
    return stacked(widgets);
}

// Key caps show fixed content, so unlike the pills they are not recorded for refresh.
QWidget *SettingsView::shortcutRows()
{
    QList<QWidget *> widgets;
    for (const SettingsRows::ShortcutRow &entry : SettingsRows::shortcutRows())
        widgets.append(row(entry.label, new KeyCap(entry.cap)));
    return stacked(widgets);
}

QWidget *SettingsView::footer()
{
    auto *footer = new QWidget(this);
    fill(footer, Palette::grey22);
    auto *layout = new QVBoxLayout(footer);
    layout->setContentsMargins(0, 12, 0, 14);
    layout->setSpacing(8);

    auto *resets = new QHBoxLayout;
    resets->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
    resets->setSpacing(8);
    restoreDefaults_ = new PopUpButton(QStringLiteral("Default Settings"), Palette::greyC9, footer);
    factoryReset_ = new PopUpButton(QStringLiteral("Factory Reset"), Palette::warningRed, footer);
    connect(restoreDefaults_, &QAbstractButton::clicked, this, [this] { actions_->confirmRestoreDefaults(); });
    connect(factoryReset_, &QAbstractButton::clicked, this, [this] { actions_->confirmFactoryReset(); });
    // Equal stretch factors let the two buttons share the width evenly.
    resets->addWidget(restoreDefaults_, 1);
    resets->addWidget(factoryReset_, 1);
    layout->addLayout(resets);

    auto *updateRow = new QHBoxLayout;
    updateRow->setSpacing(6);
    auto *logo = new IconView(QStringLiteral("Logo"), QSize(11, 11), Palette::grey55, footer);
    auto *version = new QLabel(SettingsFooter::appVersionText(), footer);
    version->setFont(AppFont::regular11());
    QPalette versionPalette = version->palette();
    versionPalette.setColor(QPalette::WindowText, Palette::grey55);
    version->setPalette(versionPalette);
    update_ = new SettingsLinkButton({}, QSize(0, 0), QStringLiteral("Check for updates"), AppFont::regular11(), footer);
    update_->setColor(Palette::grey55);
    update_->setUnderlined(true);
    update_->setToolTip(QStringLiteral("Opens plimbrowser.com to see whether a newer version is available."));
    connect(update_, &QAbstractButton::clicked, this, [] { SettingsFooter::openUpdatePage(); });
    updateRow->addStretch();
    updateRow->addWidget(logo, 0, Qt::AlignVCenter);
    updateRow->addWidget(version, 0, Qt::AlignVCenter);
    updateRow->addWidget(update_, 0, Qt::AlignVCenter);
    updateRow->addStretch();
    layout->addLayout(updateRow);
    return footer;
}

// Searches the rows in the order they were built; a setting without a row gives a null pointer, so
// callers must allow for that.
SettingsPill *SettingsView::pill(SettingsRows::Setting setting) const
{
    for (const auto &[row, pill] : pills_) {
        if (row.setting == setting)
            return pill;
    }
    return nullptr;
}

// Reads everything anew whichever signal fired, so a theme change recolours all pills in the same
// pass. It only pushes values into the controls and writes no setting, so it does not set off
// another round.
void SettingsView::refresh()
{
    const QColor theme = Palette::themeColor(settings_);
    for (const auto &[row, pill] : std::as_const(pills_))
        pill->setPill(SettingsRows::pill(row.control, actions_->value(row.setting), theme));
    swatches_->setSelected(settings_.selectedTheme());
    syncNow_->setColor(theme);
}

void SettingsView::appear()
{
    // Sent as a notification, so the view needs no reference to whatever plays the audio.
    NotificationCenter::defaultCenter().post(stopAudioNotification);
}
