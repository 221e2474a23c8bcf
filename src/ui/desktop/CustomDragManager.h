#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

class QDrag;
class QMimeData;
class QWidget;

// The one source of file drags out of the window: tree rows, result rows, hotkey and chord
// slots and the preview strip all start theirs here. A drag carries the files as file URLs
// (text/uri-list), offers Copy and Link only, so a drop elsewhere never moves the user's files,
// and shows one composite image: up to three rows of icon and name, then "+<n> more". What is
// dragged is files only; the image and the data come from their names, and nothing here looks at
// the files themselves (one on a share that stopped answering would hold the window). Main
// thread only; startDrag returns when the drag has ended. The ended drag and its data stay
// until the next drag starts, for a target that fetches the files after the drop.
class CustomDragManager : public QObject {
    Q_OBJECT
public:
    static constexpr int imageWidth = 200;

    static CustomDragManager &shared();

    // True from the moment a drag is accepted until it ends.
    bool isDragging() const { return isDragging_; }
    const QList<QUrl> &draggedURLs() const { return draggedURLs_; }

    // Drags the files out from the widget. Nothing for an empty list, while a drag runs, or
    // while the widget's window is not the active one.
    void startDrag(const QList<QUrl> &urls, QWidget *source);
    // The same for paths; empty paths are left out.
    void startDrag(const QStringList &paths, QWidget *source);

    // How a prepared drag is run with the actions it offers; by default QDrag::exec. Tests
    // deliver it to a drop target.
    using Runner = std::function<Qt::DropAction(QDrag &drag, Qt::DropActions offered)>;
    void setRunner(Runner runner);

    static Qt::DropActions offeredActions() { return Qt::CopyAction | Qt::LinkAction; }
    static QMimeData *makeMimeData(const QList<QUrl> &urls);
    // 200 wide; 28, 50 or 72 high for one to three files, 92 for more.
    static QImage makeDragImage(const QList<QUrl> &urls, qreal devicePixelRatio = 1.0);
    static int dragImageHeight(qsizetype count);
    // The image's texts: the file names at 11 px, the "+<n> more" line at 10 px.
    static QFont nameFont();
    static QFont moreFont();

private:
    CustomDragManager() = default;
    void setDragging(bool dragging);

    bool isDragging_ = false;
    QList<QUrl> draggedURLs_;
    QPointer<QDrag> lastDrag_;
    Runner runner_;
};
