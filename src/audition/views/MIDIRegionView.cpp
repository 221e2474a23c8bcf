/*
 * Draws the notes of the current MIDI file with the played share marked, and turns presses into
 * seeks or drag requests. A path change or the view being shown leads to loadIfNeeded, which asks
 * the shared reader for the file. readReturned takes the result if it is still wanted, and until
 * then the watch_ timer lets watchRead check on the read. loadedPath_ is set on asking, not on
 * arrival, so a set path with empty midiData_ means that the read is pending or gave nothing to
 * play.
 */
#include "audition/views/MIDIRegionView.h"

#include "audition/AudioPlayerManager.h"
#include "audition/MIDIRegionShape.h"
#include "audition/MIDISamplePlayer.h"
#include "audition/views/MaskedProgressPainter.h"
#include "ui/Palette.h"
#include "audition/views/PreviewLoadingIndicator.h"
#include "audition/PreviewSeek.h"
#include "platform/FileReads.h"
#include "settings/UserSettings.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <vector>

namespace {

bool isMIDIPath(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("mid") || extension == QLatin1String("midi");
}

// The reads of MIDI files, whichever view asked. Never destroyed: a read out may outlive the
// application's end.
FileReads<std::optional<MIDIFileData>> &midiReads()
{
    // Made on the first call and held by pointer, so that no destructor runs for it at exit.
    static auto *const reads = new FileReads<std::optional<MIDIFileData>>;
    return *reads;
}

} // namespace

MIDIRegionView::MIDIRegionView(AudioPlayerManager &manager, UserSettings &settings, QWidget *parent)
    : QWidget(parent)
    , manager_(manager)
    , settings_(settings)
    , indicator_(new PreviewLoadingIndicator(this))
{
    connect(&manager_.currentFile(), &CurrentFile::pathChanged, this, &MIDIRegionView::loadIfNeeded);
    connect(&manager_.playback(), &PlaybackProgress::progressChanged, this, qOverload<>(&QWidget::update));
    connect(&settings_, &UserSettings::selectedThemeChanged, this, qOverload<>(&QWidget::update));
    // About six looks in each patience period, so a change in the read's state is noticed within
    // about a sixth of it.
    watch_.setInterval(FileReadWatch::patienceMs / 6);
    connect(&watch_, &QTimer::timeout, this, &MIDIRegionView::watchRead);
}

MIDIRegionView::~MIDIRegionView()
{
    // The reader outlives the view, so a request still waiting has to be told that nobody wants
    // it.
    asking_.request_stop();
}

void MIDIRegionView::loadIfNeeded()
{
    const std::optional<QString> path = manager_.currentFile().path();
    if (!path || !isMIDIPath(*path)) {
        asking_.request_stop();
        midiData_.reset();
        // Forgotten as well, so that coming back to the same MIDI file reads it again.
        loadedPath_.reset();
        watch_.stop();
        indicator_->hide();
        update();
        return;
    }
    // Holds for a read still pending or one that failed, too: showing the view again does not ask
    // twice.
    if (path == loadedPath_)
        return;
    // The file asked for before is no longer wanted: a read of it waiting for its turn is dropped.
    asking_.request_stop();
    // A stopped source stays stopped; the next request needs a fresh one, or its token would be
    // cancelled from the start.
    asking_ = {};
    loadedPath_ = path;
    midiData_.reset();
    indicator_->setMessage({});
    indicator_->show();
    update();
    watch_.start();
    // Both callbacks hold their own copy of the path, as they run after the local one is gone. The
    // first does the reading and reports signs of life through heard; the second brings the result
    // to this view.
    const bool started = midiReads().ask(
        *path, asking_.get_token(), this,
        [path = *path](const std::function<void()> &heard) { return MIDISamplePlayer::readFile(path, heard); },
        [this, path = *path](const std::optional<MIDIFileData> &data) { readReturned(path, data); });
    if (started)
        ++readCount_;
    // A read joined from another view may already be late, so the first look does not wait for the
    // timer.
    watchRead();
}

void MIDIRegionView::readReturned(const QString &path, const std::optional<MIDIFileData> &data)
{
    // The result may belong to a file left behind meanwhile; it must match both the last request
    // and the current file.
    if (loadedPath_ != path || manager_.currentFile().path() != path)
        return;
    watch_.stop();
    // Unreadable, not MIDI, or without a note: the preview has nothing to play either.
    if (!data || data->notes.empty() || !(data->duration > 0)) {
        // midiData_ stays empty, so the message remains in view and a tap does not seek.
        indicator_->setMessage(PreviewLoadingIndicator::cannotBePlayedText);
        return;
    }
    midiData_ = data;
    indicator_->hide();
    update();
}

void MIDIRegionView::watchRead()
{
    // The read is no longer out, so there is nothing left to watch.
    if (!loadedPath_ || !midiReads().isOut(*loadedPath_)) {
        watch_.stop();
        return;
    }
    if (!midiReads().notAnswering(*loadedPath_))
        return;
    // The share below the file may have stopped: its root is looked at again, once per read.
    if (indicator_->message() != PreviewLoadingIndicator::notAnsweringText)
        settings_.lookAgainAtRootHolding(*loadedPath_);
    // Set after the test above, which takes this text as the sign that the root was already looked
    // at. loadIfNeeded empties the message, so the next file starts over.
    indicator_->setMessage(PreviewLoadingIndicator::notAnsweringText);
}

void MIDIRegionView::resizeEvent(QResizeEvent *)
{
    indicator_->setGeometry(rect());
}

void MIDIRegionView::showEvent(QShowEvent *)
{
    indicator_->setGeometry(rect());
    loadIfNeeded();
}

void MIDIRegionView::paintEvent(QPaintEvent *)
{
    // Noted before the early return, so that a file without a picture can still be dragged out.
    drawnPath_ = manager_.currentFile().path().value_or(QString());
    if (!midiData_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor theme = Palette::themeColor(settings_);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), 2, 2);
    QColor back = Palette::grey33;
    back.setAlphaF(0.5f);
    painter.fillPath(panel, back);
    QColor tint = theme;
    tint.setAlphaF(0.04f);
    painter.fillPath(panel, tint);
    MaskedProgressPainter::paintPathMask(painter, QRectF(rect()), MIDIRegionShape(*midiData_).path(QRectF(rect())),
                                         manager_.playback().progress(), theme);
}

void MIDIRegionView::mousePressEvent(QMouseEvent *event)
{
    gesture_.press(event->button(), event->position().toPoint());
}

void MIDIRegionView::mouseMoveEvent(QMouseEvent *event)
{
    if (!drawnPath_.isEmpty() && gesture_.startsDrag(event->buttons(), event->position().toPoint()))
        emit dragOutRequested(drawnPath_);
}

void MIDIRegionView::mouseReleaseEvent(QMouseEvent *event)
{
    // The gesture is asked first, so it hears of each release whether or not there are notes.
    if (gesture_.releaseIsTap() && midiData_)
        PreviewSeek::seekTap(manager_, event->position().x(), width());
}
