#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QWidget;

// What the capture knows of a key press when it decides where the press goes.
struct KeyPress {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    // The hosting widget still exists and its window is shown.
    bool hostInWindow = true;
    // A text field or text area holds the keyboard focus.
    bool textInputFocused = false;
};

enum class KeyRoute {
    // The press goes on to the menus, shortcuts and the focused widget as usual.
    PassThrough,
    // The press goes only to the capture's handler.
    Capture,
};

// While enabled, takes every key press in the host's window before the normal key handling
// (shortcuts included) and hands it to a handler, except Ctrl shortcuts (plain Ctrl+A is
// captured) and keys typed into a text field. Ctrl stands for Command, Alt for Option.
class KeyCapture : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(QKeyEvent *)>;

    KeyCapture(QWidget *host, Handler onKeyDown, QObject *parent = nullptr);
    ~KeyCapture() override;

    // Starts or stops capturing; either is harmless when already in that state.
    void setEnabled(bool enabled);
    bool isMonitoring() const { return monitoring_; }

    static KeyRoute route(const KeyPress &press);
    // Shift, Ctrl, Alt and the like pressed on their own: they only change other keys, and
    // always pass.
    static bool isModifierKey(int key);
    // A line edit, an editable text area or a spin box.
    static bool isTextInput(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startMonitoring();
    void stopMonitoring();

    QPointer<QWidget> host_;
    Handler onKeyDown_;
    bool monitoring_ = false;
};
