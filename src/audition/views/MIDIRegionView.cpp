#include "audition/views/MIDIRegionView.h"

#include "audition/AudioPlayerManager.h"
#include "audition/MIDIRegionShape.h"
#include "audition/MIDISamplePlayer.h"
#include "audition/views/MaskedProgressPainter.h"
#include "ui/Palette.h"
#include "audition/views/PreviewLoadingIndicator.h"
#include "audition/PreviewSeek.h"
#include "platform/FileThreads.h"
#include "settings/UserSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <vector>

namespace {

bool isMIDIPath(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("mid") || extension == QLatin1String("midi");
}

// The reads out on file threads, by path, each with the time since it began. Main thread.
QHash<QString, QElapsedTimer> &readsOut()
{
    static QHash<QString, QElapsedTimer> out;
    return out;
}

// The views that may take a read's result. Main thread.
std::vector<MIDIRegionView *> &liveViews()
{
    static std::vector<MIDIRegionView *> views;
    return views;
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
    watch_.setInterval(PreviewLoadingIndicator::notAnsweringMs / 6);
    connect(&watch_, &QTimer::timeout, this, &MIDIRegionView::watchRead);
    liveViews().push_back(this);
}

MIDIRegionView::~MIDIRegionView()
{
    std::erase(liveViews(), this);
}

void MIDIRegionView::loadIfNeeded()
{
    const std::optional<QString> path = manager_.currentFile().path();
    if (!path || !isMIDIPath(*path)) {
        midiData_.reset();
        loadedPath_.reset();
        watch_.stop();
        indicator_->hide();
        update();
        return;
    }
    if (path == loadedPath_)
        return;
    loadedPath_ = path;
    midiData_.reset();
    indicator_->setMessage({});
    indicator_->show();
    update();
    watch_.start();
    if (readsOut().contains(*path)) {
        watchRead();
        return; // its result comes to this view too
    }
    ++readCount_;
    readsOut()[*path].start();
    FileThreads::start([path = *path] {
        std::optional<MIDIFileData> data = MIDISamplePlayer::readFile(path);
        if (!QCoreApplication::instance())
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [path, data = std::move(data)] {
                readsOut().remove(path);
                for (MIDIRegionView *view : std::vector<MIDIRegionView *>(liveViews()))
                    view->readReturned(path, data);
            },
            Qt::QueuedConnection);
    });
}

void MIDIRegionView::readReturned(const QString &path, const std::optional<MIDIFileData> &data)
{
    if (loadedPath_ != path || manager_.currentFile().path() != path)
        return;
    watch_.stop();
    // Unreadable, not MIDI, or without a note: the preview has nothing to play either.
    if (!data || data->notes.empty() || !(data->duration > 0)) {
        indicator_->setMessage(PreviewLoadingIndicator::cannotBePlayedText);
        return;
    }
    midiData_ = data;
    indicator_->hide();
    update();
}

void MIDIRegionView::watchRead()
{
    const auto found = loadedPath_ ? readsOut().constFind(*loadedPath_) : readsOut().constEnd();
    if (found == readsOut().constEnd()) {
        watch_.stop();
        return;
    }
    if (found->elapsed() < PreviewLoadingIndicator::notAnsweringMs)
        return;
    // The share below the file may have stopped: its root is looked at again, once per read.
    if (indicator_->message() != PreviewLoadingIndicator::notAnsweringText)
        settings_.lookAgainAtRootHolding(*loadedPath_);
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
    if (gesture_.releaseIsTap() && midiData_)
        PreviewSeek::seekTap(manager_, event->position().x(), width());
}
