/*
 * Stacks the hotkey bar, the file preview and the level meter in one column without gaps, and
 * passes the selected-file flag on to the preview. A drag that starts in the preview is handed to
 * the shared drag manager with this widget as its source.
 */
#include "browser/screen/views/BrowserBottomStrip.h"

#include "audition/MIDISamplePlayerAudition.h"
#include "audition/views/FilePreviewStrip.h"
#include "audition/views/HotkeyBarView.h"
#include "audition/views/OutputLevelBar.h"
#include "ui/desktop/CustomDragManager.h"
#include "ui/Palette.h"

#include <QPalette>
#include <QVBoxLayout>

BrowserBottomStrip::BrowserBottomStrip(AudioPlayerManager &player, UserSettings &settings, HotkeyManager &hotkeys,
                                       QWidget *parent)
    : QWidget(parent)
    , hotkeyBar_(new HotkeyBarView(hotkeys, player, MIDISamplePlayer::Audition::shared(), settings, this))
    , preview_(new FilePreviewStrip(player, settings, this))
    , levelBar_(new OutputLevelBar(player, settings, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(hotkeyBar_);
    column->addWidget(preview_);
    // The preview only reports the path; the drag itself is started here, as a list of one file.
    connect(preview_, &FilePreviewStrip::dragOutRequested, this,
            [this](const QString &path) { CustomDragManager::shared().startDrag(QStringList{path}, this); });

    auto *levelFrame = new QWidget(this);
    // A plain QWidget leaves its background unpainted unless it is told to fill it, and the fill
    // takes the palette's Window colour set below.
    levelFrame->setAutoFillBackground(true);
    QPalette background = levelFrame->palette();
    background.setColor(QPalette::Window, Palette::grey11);
    levelFrame->setPalette(background);
    levelFrame->setFixedHeight(levelBarHeight);
    auto *levelLayout = new QVBoxLayout(levelFrame);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    levelLayout->addWidget(levelBar_);
    column->addWidget(levelFrame);
}

void BrowserBottomStrip::setHasSelectedFile(bool value)
{
    preview_->setHasSelectedFile(value);
}
