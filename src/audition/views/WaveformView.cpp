/*
 * Shows the current file's waveform and keeps at most one wanted render at a time. A change of
 * file or size leads to renderWaveform, which stops the request before it, waits, and hands a new
 * one to the renderer with a stop token. The answer sets the picture or the failure message, while
 * the watch_ timer looks for a read that has stopped answering. Painting records the path on show,
 * which a drag then takes out; a tap seeks only when there is a picture.
 */
#include "audition/views/WaveformView.h"

#include "audition/AudioPlayerManager.h"
#include "platform/FileReads.h"
#include "platform/Logging.h"
#include "audition/views/MaskedProgressPainter.h"
#include "ui/Palette.h"
#include "audition/views/PreviewLoadingIndicator.h"
#include "audition/PreviewSeek.h"
#include "settings/UserSettings.h"
#include "platform/audio/WaveformRenderer.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

WaveformView::WaveformView(AudioPlayerManager &manager, UserSettings &settings, QWidget *parent)
    : QWidget(parent)
    , manager_(manager)
    , settings_(settings)
    , indicator_(new PreviewLoadingIndicator(this))
{
    connect(&manager_.currentFile(), &CurrentFile::pathChanged, this, &WaveformView::handleURLChange);
    connect(&manager_.playback(), &PlaybackProgress::progressChanged, this, qOverload<>(&QWidget::update));
    connect(&settings_, &UserSettings::selectedThemeChanged, this, qOverload<>(&QWidget::update));
    // Six looks fit into the time a read is given, so a silent one is noticed soon after it runs
    // out.
    watch_.setInterval(FileReadWatch::patienceMs / 6);
    connect(&watch_, &QTimer::timeout, this, &WaveformView::watchRender);
}

WaveformView::~WaveformView()
{
    cancelTask();
}

void WaveformView::cancelTask()
{
    // The stop source stays in task_; renderWaveform replaces or resets it.
    if (task_)
        task_->request_stop();
    watch_.stop();
}

void WaveformView::setImage(std::optional<QImage> image, const QString &path)
{
    image_ = std::move(image);
    // The path is kept only along with a picture, so watchRender can trust the pair to match.
    imagePath_ = image_ ? path : QString();
    indicator_->setVisible(!image_);
    update();
}

void WaveformView::watchRender()
{
    const std::optional<QString> path = manager_.currentFile().path();
    if (!path || !WaveformRenderer::notAnswering(*path))
        return;
    // A picture of this file at another size still shows it; one of another file does not.
    if (image_ && imagePath_ != *path)
        setImage(std::nullopt);
    // The share below the file may have stopped: its root is looked at again, once per read.
    if (indicator_->message() != PreviewLoadingIndicator::notAnsweringText)
        settings_.lookAgainAtRootHolding(*path);
    indicator_->setMessage(PreviewLoadingIndicator::notAnsweringText);
}

void WaveformView::renderWaveform(bool clearImage, QSize size)
{
    // The old picture goes at once only if another render was still out; otherwise it stays until
    // the new answer replaces it.
    if (clearImage && task_)
        setImage(std::nullopt);
    // This must come before task_ is replaced: destroying a stop_source does not request a stop,
    // and the old request would run on.
    cancelTask();
    const std::optional<QString> path = manager_.currentFile().path();
    if (!path) {
        task_.reset();
        setImage(std::nullopt);
        return;
    }
    task_.emplace();
    const std::stop_token stop = task_->get_token();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const WaveformRenderer::Request request{*path, size, screen ? screen->devicePixelRatio() : 1.0};
    // The lambda holds its own token, which stays valid after task_ is replaced. With resizes 20
    // ms apart, each stops the one before, and only the last reaches the renderer.
    QTimer::singleShot(renderDelayMs, this, [this, stop, request] {
        if (stop.stop_requested())
            return;
        ++renderCount_;
        WaveformRenderer::renderAsync(request, stop, this, [this, stop, request](const QImage &image, const QString &error) {
            // The path is compared as well as the token, so a late picture of another file is
            // dropped.
            if (stop.stop_requested() || manager_.currentFile().path() != request.path)
                return;
            task_.reset();
            watch_.stop();
            if (error.isEmpty() && !image.isNull()) {
                setImage(image, request.path);
            } else {
                qCWarning(lcAudition).noquote() << QStringLiteral("Failed to load waveform image: ") + error;
                setImage(std::nullopt);
                indicator_->setMessage(PreviewLoadingIndicator::cannotBePlayedText);
            }
        });
        // Looking at once shows a file already known not to answer without waiting for the first
        // tick.
        watchRender();
        watch_.start();
    });
}

void WaveformView::handleURLChange()
{
    // A message about the file before must not stand for the new one.
    indicator_->setMessage({});
    if (manager_.currentFile().path())
        renderWaveform(true, size());
    else
        setImage(std::nullopt);
}

void WaveformView::resizeEvent(QResizeEvent *)
{
    indicator_->setGeometry(rect());
    renderWaveform(false, size());
}

void WaveformView::showEvent(QShowEvent *)
{
    indicator_->setGeometry(rect());
    indicator_->setVisible(!image_);
    renderWaveform(false, size());
}

void WaveformView::paintEvent(QPaintEvent *)
{
    // The path is noted even without a picture, so a drag can take out a file that is still
    // loading.
    drawnPath_ = manager_.currentFile().path().value_or(QString());
    if (!image_)
        return;
    QPainter painter(this);
    MaskedProgressPainter::paintImageMask(painter, rect(), *image_, manager_.playback().progress(),
                                          Palette::themeColor(settings_));
}

void WaveformView::mousePressEvent(QMouseEvent *event)
{
    gesture_.press(event->button(), event->position().toPoint());
}

void WaveformView::mouseMoveEvent(QMouseEvent *event)
{
    if (!drawnPath_.isEmpty() && gesture_.startsDrag(event->buttons(), event->position().toPoint()))
        emit dragOutRequested(drawnPath_);
}

void WaveformView::mouseReleaseEvent(QMouseEvent *event)
{
    if (gesture_.releaseIsTap() && image_)
        PreviewSeek::seekTap(manager_, event->position().x(), width());
}
