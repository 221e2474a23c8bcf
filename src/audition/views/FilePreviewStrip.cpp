/*
 * A single child widget holds the picture, and rebuild() decides whether there is one and of which
 * kind, from the selection flag and the current path. It runs when either of these changes. The
 * strip itself paints the background and passes on the picture's drag requests as its own signal.
 */
#include "audition/views/FilePreviewStrip.h"

#include "audition/AudioPlayerManager.h"
#include "audition/views/MIDIRegionView.h"
#include "ui/Palette.h"
#include "settings/UserSettings.h"
#include "audition/views/WaveformView.h"

#include <QFileInfo>
#include <QPainter>

namespace {

constexpr int stripHeight = 40;
constexpr int pictureHeight = 30;

} // namespace

FilePreviewStrip::FilePreviewStrip(AudioPlayerManager &manager, UserSettings &settings, QWidget *parent)
    : QWidget(parent)
    , manager_(manager)
    , settings_(settings)
{
    // No picture is made here: hasSelectedFile_ starts out false, so there is nothing to show
    // until setHasSelectedFile(true).
    setFixedHeight(stripHeight);
    connect(&manager_.currentFile(), &CurrentFile::pathChanged, this, &FilePreviewStrip::rebuild);
    connect(&settings_, &UserSettings::selectedThemeChanged, this, qOverload<>(&QWidget::update));
}

void FilePreviewStrip::setHasSelectedFile(bool value)
{
    if (hasSelectedFile_ == value)
        return;
    hasSelectedFile_ = value;
    rebuild();
}

// The picture follows the current file; changing between audio and MIDI makes a new one.
void FilePreviewStrip::rebuild()
{
    const std::optional<QString> path = manager_.currentFile().path();
    const bool show = hasSelectedFile_ && path.has_value();
    const QString extension = path ? QFileInfo(*path).suffix().toLower() : QString();
    // The suffix was put in lower case, so "SONG.MID" counts as MIDI too.
    const bool midi = extension == QLatin1String("mid") || extension == QLatin1String("midi");
    // The old picture may be the one the change is being delivered to; it goes afterwards.
    auto retire = [this] {
        if (picture_) {
            // Deletion waits for the event loop, so the picture is hidden now, and the pointer is
            // cleared to keep resizeEvent() and picture() off it.
            picture_->hide();
            picture_->deleteLater();
            picture_ = nullptr;
        }
    };
    if (!show) {
        retire();
        return;
    }
    // Going from one audio file to another, or from one MIDI file to another, keeps the widget.
    if (picture_ && midi == showsMIDI_)
        return;
    retire();
    showsMIDI_ = midi;
    if (midi) {
        auto *view = new MIDIRegionView(manager_, settings_, this);
        connect(view, &MIDIRegionView::dragOutRequested, this, &FilePreviewStrip::dragOutRequested);
        picture_ = view;
    } else {
        auto *view = new WaveformView(manager_, settings_, this);
        connect(view, &WaveformView::dragOutRequested, this, &FilePreviewStrip::dragOutRequested);
        picture_ = view;
    }
    // The top is (40 - 30) / 2 = 5, leaving 5 px above and below.
    picture_->setGeometry(0, (stripHeight - pictureHeight) / 2, width(), pictureHeight);
    // A child added to a parent that is already visible stays hidden until shown.
    picture_->show();
}

void FilePreviewStrip::resizeEvent(QResizeEvent *)
{
    if (picture_)
        picture_->setGeometry(0, (stripHeight - pictureHeight) / 2, width(), pictureHeight);
}

void FilePreviewStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::grey2A);
    QColor tint = Palette::themeColor(settings_);
    // A tint of 5 % over the opaque grey painted just before.
    tint.setAlphaF(0.05f);
    painter.fillRect(rect(), tint);
}
