#include "audition/views/MIDIRegionView.h"

#include "audition/AudioPlayerManager.h"
#include "audition/MIDIRegionShape.h"
#include "audition/MIDISamplePlayer.h"
#include "audition/views/MaskedProgressPainter.h"
#include "ui/Palette.h"
#include "audition/views/PreviewLoadingIndicator.h"
#include "audition/PreviewSeek.h"
#include "settings/UserSettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>

namespace {

bool isMIDIPath(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return extension == QLatin1String("mid") || extension == QLatin1String("midi");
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
}

void MIDIRegionView::loadIfNeeded()
{
    const std::optional<QString> path = manager_.currentFile().path();
    if (!path || !isMIDIPath(*path)) {
        midiData_.reset();
        loadedPath_.reset();
        indicator_->hide();
        update();
        return;
    }
    if (path == loadedPath_)
        return;
    loadedPath_ = path;
    midiData_.reset();
    indicator_->show();
    update();
    ++readCount_;
    QPointer<MIDIRegionView> guard(this);
    QThreadPool::globalInstance()->start([guard, path = *path] {
        // Unreadable or not MIDI: an empty roll.
        MIDIFileData result = MIDISamplePlayer::readFile(path).value_or(MIDIFileData{});
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, path, result = std::move(result)] {
                if (!guard || guard->manager_.currentFile().path() != path)
                    return;
                guard->midiData_ = result;
                guard->indicator_->hide();
                guard->update();
            },
            Qt::QueuedConnection);
    });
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
