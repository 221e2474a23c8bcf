/*
 * Watches the whole application's events for key presses aimed at the host's window and diverts
 * the ones route() picks to a single handler. Enabling installs the filter on the application
 * object; disabling or destruction removes it. eventFilter() gathers the facts into a KeyPress and
 * route() decides from those alone, without touching a widget.
 */
#include "ui/KeyCapture.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <utility>

KeyCapture::KeyCapture(QWidget *host, Handler onKeyDown, QObject *parent)
    : QObject(parent)
    , host_(host)
    , onKeyDown_(std::move(onKeyDown))
{
}

KeyCapture::~KeyCapture()
{
    stopMonitoring();
}

void KeyCapture::setEnabled(bool enabled)
{
    enabled ? startMonitoring() : stopMonitoring();
}

void KeyCapture::startMonitoring()
{
    if (monitoring_)
        return;
    qApp->installEventFilter(this);
    monitoring_ = true;
}

void KeyCapture::stopMonitoring()
{
    if (!monitoring_)
        return;
    qApp->removeEventFilter(this);
    monitoring_ = false;
}

bool KeyCapture::isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

KeyRoute KeyCapture::route(const KeyPress &press)
{
    if (!press.hostInWindow || isModifierKey(press.key))
        return KeyRoute::PassThrough;
    // With Control held, only plain Ctrl+A gets as far as the focus check: Ctrl+C passes at the
    // key test, Ctrl+Shift+A at the modifier test.
    if (press.modifiers.testFlag(Qt::ControlModifier)) {
        if (press.key != Qt::Key_A)
            return KeyRoute::PassThrough;
        if (press.modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier))
            return KeyRoute::PassThrough;
    }
    if (press.textInputFocused)
        return KeyRoute::PassThrough;
    return KeyRoute::Capture;
}

bool KeyCapture::isTextInput(const QWidget *widget)
{
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    // A read-only text area takes no typing, so it does not hold keys back from the capture. A
    // line edit or spin box counts even when read-only.
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (const auto *text = qobject_cast<const QPlainTextEdit *>(widget))
        return !text->isReadOnly();
    return false;
}

bool KeyCapture::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    // Widgets of the host's window only; the window-system side of the same press and other
    // windows (file dialogs) are left alone.
    if (!watched->isWidgetType() || !host_)
        return false;
    // The isWidgetType() test above is what makes this cast valid.
    auto *receiver = static_cast<QWidget *>(watched);
    if (receiver->window() != host_->window())
        return false;

    auto *key = static_cast<QKeyEvent *>(event);
    KeyPress press;
    press.key = key->key();
    press.modifiers = key->modifiers();
    press.hostInWindow = host_->window()->isVisible();
    press.textInputFocused = isTextInput(QApplication::focusWidget());
    if (route(press) == KeyRoute::PassThrough)
        return false;

    // The handler is not called in this pass, or it would run twice for one press.
    if (type == QEvent::ShortcutOverride) {
        // Claim the press so that no shortcut fires; it then arrives as a key press.
        event->accept();
        return true;
    }
    // Running a copy keeps the callable alive even if the handler destroys this object.
    const Handler handler = onKeyDown_;
    if (handler)
        handler(key);
    return true;
}
