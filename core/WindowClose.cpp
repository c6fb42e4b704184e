#include "WindowClose.h"

#include "ProgressPump.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeySequence>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#ifdef VESK_HAVE_QPA_EVENTS
#include <qpa/qwindowsysteminterface.h>
#include <qpa/qwindowsysteminterface_p.h>
#endif

#include <functional>

namespace {

// A close sent to a window whose own close runs would pass the toolkit's modality and be taken
// as accepted at once: the window would go with a question still up. So every close of an
// adopted window is seen here first, the window system's before the toolkit's modality and the
// program's own before the window has it.
class Road : public QObject
{
public:
    explicit Road(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        window->installEventFilter(this);
        watchHandle();
    }

    QWidget* window() const { return m_window; }
    bool pending() const { return m_bPending; }
    QWindow* handle() const { return m_window->windowHandle(); }

    // deliver hands the close to the window and says whether the window took it.
    bool route(const std::function<bool()>& deliver);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void watchHandle()
    {
        if (QWindow* h = handle())
            h->installEventFilter(this);
    }
    void closeOnceIdle();

    QWidget* m_window;
    bool m_bPending = false; // the close waits for the work to stop
    bool m_bClosing = false; // the window's own close runs
    bool m_bClosed = false;
    bool m_bPassing = false; // the next close the window sees is the one handed to it
};

QList<QPointer<Road>> g_roads;
QList<QPointer<QAction>> g_quitActions;

Road* roadOf(const QWindow* window)
{
    for (const QPointer<Road>& road : std::as_const(g_roads))
        if (road && window && road->handle() == window)
            return road;
    return nullptr;
}

// A message box that stands over everything: a close is its Cancel.
bool cancelStandingBox()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box)
        return false;
    qWarning("WindowClose::route : close while [%s] is asked: its Cancel", qPrintable(box->windowTitle()));
    const QPointer<QMessageBox> target = box;
    // Not from inside the delivery of the close.
    QTimer::singleShot(0, box, [target] {
        if (target)
            target->close();
    });
    return true;
}

bool Road::route(const std::function<bool()>& deliver)
{
    const QByteArray name = m_window->objectName().toLocal8Bit();
    if (m_bClosing || m_bClosed) {
        if (!cancelStandingBox())
            qWarning("WindowClose::route : close of [%s] while it closes: ignored", name.constData());
        return false;
    }
    if (cancelStandingBox())
        return false;
    if (ProgressPump::anyRunning() || m_bPending) {
        ProgressPump::cancelAll();
        if (!m_bPending) {
            m_bPending = true;
            qWarning("WindowClose::route : close of [%s] stops the work first", name.constData());
            ProgressPump::whenIdle(this, [this] { closeOnceIdle(); });
        }
        return false;
    }
    m_bClosing = true;
    m_bPassing = true;
    const QPointer<Road> self(this);
    const bool closed = deliver();
    if (!self)
        return closed;
    m_bPassing = false;
    m_bClosing = false;
    m_bClosed = closed;
    return closed;
}

void Road::closeOnceIdle()
{
    if (ProgressPump::anyRunning()) {
        ProgressPump::cancelAll();
        ProgressPump::whenIdle(this, [this] { closeOnceIdle(); });
        return;
    }
    // A box the work put up as it ended is answered first; the close follows.
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        connect(dialog, &QDialog::finished, this, [this] { QTimer::singleShot(0, this, [this] { closeOnceIdle(); }); },
                Qt::SingleShotConnection);
        return;
    }
    m_bPending = false;
    m_window->close();
}

bool Road::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_window) {
        if (e->type() == QEvent::Show || e->type() == QEvent::WinIdChange)
            watchHandle();
        if (e->type() == QEvent::Show)
            m_bClosed = false;
        return false;
    }
    if (e->type() != QEvent::Close || watched != handle())
        return false;
    if (m_bPassing) {
        m_bPassing = false;
        return false;
    }
    auto* close = static_cast<QCloseEvent*>(e);
    const bool closed = route([watched, close] {
        QCoreApplication::sendEvent(watched, close);
        return close->isAccepted();
    });
    close->setAccepted(closed);
    return true;
}

#ifdef VESK_HAVE_QPA_EVENTS
bool isQuitKey(const QWindowSystemInterfacePrivate::KeyEvent* key)
{
    if (key->keyType != QEvent::KeyPress || key->repeat)
        return false;
    const QKeySequence pressed(QKeyCombination(key->modifiers & ~Qt::KeypadModifier, Qt::Key(key->key)));
    for (const QPointer<QAction>& quit : std::as_const(g_quitActions))
        if (quit && quit->isEnabled() && quit->shortcuts().contains(pressed))
            return true;
    return false;
}

class WindowSystemCloses : public QWindowSystemEventHandler
{
public:
    bool sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* e) override
    {
        if (e->type == QWindowSystemInterfacePrivate::Key && ProgressPump::anyRunning()
            && isQuitKey(static_cast<QWindowSystemInterfacePrivate::KeyEvent*>(e))) {
            // Quit is a close: it stops the work, whichever window the key was meant for.
            qWarning("WindowClose : Quit's key during long work");
            e->eventAccepted = true;
            WindowClose::quit();
            return true;
        }
        if (e->type != QWindowSystemInterfacePrivate::Close)
            return QWindowSystemEventHandler::sendEvent(e);
        auto* close = static_cast<QWindowSystemInterfacePrivate::CloseEvent*>(e);
        Road* road = roadOf(close->window);
        if (!road)
            return QWindowSystemEventHandler::sendEvent(e);
        close->eventAccepted = road->route([this, close] {
            // Stays false when the toolkit drops it (another modal window stands).
            close->eventAccepted = false;
            QWindowSystemEventHandler::sendEvent(close);
            return close->eventAccepted;
        });
        return true;
    }
};
#endif

void installHandler()
{
#ifdef VESK_HAVE_QPA_EVENTS
    // Kept for the life of the process: the toolkit holds on to it.
    static QWindowSystemEventHandler* const handler = [] {
        auto* h = new WindowSystemCloses;
        QWindowSystemInterfacePrivate::installWindowSystemEventHandler(h);
        return h;
    }();
    Q_UNUSED(handler);
#endif
}

} // namespace

void WindowClose::adopt(QWidget* window)
{
    if (!window)
        return;
    installHandler();
    g_roads.removeIf([](const QPointer<Road>& road) { return road.isNull(); });
    for (const QPointer<Road>& road : std::as_const(g_roads))
        if (road->window() == window)
            return;
    g_roads.append(new Road(window));
}

void WindowClose::quit()
{
    g_roads.removeIf([](const QPointer<Road>& road) { return road.isNull(); });
    bool bSent = false;
    for (const QPointer<Road>& road : std::as_const(g_roads)) {
        if (!road->window()->isVisible())
            continue;
        bSent = true;
#ifdef VESK_HAVE_QPA_EVENTS
        if (road->handle()) {
            QWindowSystemInterface::handleCloseEvent(road->handle());
            continue;
        }
#endif
        const QPointer<QWidget> window = road->window();
        QTimer::singleShot(0, window, [window] {
            if (window)
                window->close();
        });
    }
    if (bSent)
        return;
    // No window takes the road: every window closes once the work has stopped.
    ProgressPump::cancelAll();
    ProgressPump::whenIdle(qApp, [] { QApplication::closeAllWindows(); });
}

void WindowClose::adoptQuit(QAction* quit)
{
    if (!quit)
        return;
    installHandler();
    g_quitActions.removeIf([](const QPointer<QAction>& a) { return a.isNull(); });
    if (g_quitActions.contains(quit))
        return;
    g_quitActions.append(quit);
    QObject::connect(quit, &QAction::triggered, qApp, &WindowClose::quit);
}

bool WindowClose::pending()
{
    for (const QPointer<Road>& road : std::as_const(g_roads))
        if (road && road->pending())
            return true;
    return false;
}
