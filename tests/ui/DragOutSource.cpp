#include "ui/desktop/CustomDragManager.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <cstdio>

// Not a test: the window DragOutToPeerTest drags files from, on a private X server. It drags the
// files named on its command line out through CustomDragManager, as the application's views do,
// and reports on standard output: "ready" once active, "dragging" when a drag starts, "ended"
// when it has ended here.
namespace {

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class Source : public QWidget {
public:
    explicit Source(QStringList paths)
        : paths_(std::move(paths))
    {
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate)
            say("ready");
        return QWidget::event(event);
    }
    void mousePressEvent(QMouseEvent *event) override { pressedAt_ = event->position(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton) || (event->position() - pressedAt_).manhattanLength() < 5)
            return;
        say("dragging");
        CustomDragManager::shared().startDrag(paths_, this);
        say("ended");
    }

private:
    QStringList paths_;
    QPointF pressedAt_;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Source source(QApplication::arguments().mid(1));
    source.setGeometry(0, 0, 200, 200);
    source.show();
    source.activateWindow();
    return QApplication::exec();
}
