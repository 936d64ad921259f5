#include "app/minimized_start.h"

#include "platform/wayland/own_toplevel.h"
#include "platform/x11/xcb_handles.h"
#include "ui/main_window.h"
#include "ui/tray_entry.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace app {

namespace {

constexpr std::uint32_t kNormalState = 1;
constexpr std::uint32_t kIconicState = 3;

xcb_atom_t intern(xcb_connection_t* c, const char* name)
{
    const auto reply = platform::own(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

} // namespace

// The WM_STATE that the X11 window manager gives one of Qt's windows, read as it changes from
// Qt's own connection, and the one request a client makes of the window manager about it.
class WmStateWatch final : public QAbstractNativeEventFilter {
public:
    // Null where Qt does not draw through X11. changed comes from the event loop, never from
    // inside Qt's event handling, so that it may end the watch.
    static std::unique_ptr<WmStateWatch> open(QWidget& window, std::function<void(bool iconic)> changed)
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            return nullptr;
        return std::unique_ptr<WmStateWatch>(
            new WmStateWatch(x11->connection(), static_cast<xcb_window_t>(window.winId()), std::move(changed)));
    }

    ~WmStateWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    WmStateWatch(const WmStateWatch&) = delete;
    WmStateWatch& operator=(const WmStateWatch&) = delete;

    // Asks the window manager to iconify the mapped window (ICCCM's WM_CHANGE_STATE), as a
    // minimize box does.
    void askToIconify()
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = m_window;
        message.type = m_wmChangeState;
        message.data.data32[0] = kIconicState;
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(m_connection);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->window != m_window || change->atom != m_wmState || change->state != XCB_PROPERTY_NEW_VALUE)
            return false;
        const auto reply = platform::own(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, m_window, m_wmState, m_wmState, 0, 2), nullptr));
        // The window may be gone already; then there is nothing to decide.
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return false;
        const std::uint32_t state = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        if (state == kIconicState || state == kNormalState) {
            QTimer::singleShot(0, qApp, [changed = m_changed, iconic = state == kIconicState] { changed(iconic); });
        }
        return false;
    }

private:
    WmStateWatch(xcb_connection_t* connection, xcb_window_t window, std::function<void(bool)> changed)
        : m_connection(connection)
        , m_window(window)
        , m_wmState(intern(connection, "WM_STATE"))
        , m_wmChangeState(intern(connection, "WM_CHANGE_STATE"))
        , m_changed(std::move(changed))
    {
        const auto tree = platform::own(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        m_root = tree ? tree->root : xcb_window_t{XCB_WINDOW_NONE};
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_window;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_wmState;
    xcb_atom_t m_wmChangeState;
    std::function<void(bool)> m_changed;
};

MinimizedStart::MinimizedStart(TForm1& form)
    : m_form(form)
{
    // Listening before the window is shown, so that the window is the toplevel that comes after.
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
        try {
            m_toplevel = platform::OwnToplevel::open(m_form.windowTitle().toStdString());
        } catch (const platform::WaylandConnection::ConnectError&) {
            // The watch's own source says what is wrong with the compositor.
        }
    }
    // The layout starts the window minimized; showing it keeps that state.
    m_form.show();
    if (m_toplevel) {
        m_toplevelNews = std::make_unique<QSocketNotifier>(m_toplevel->descriptor(), QSocketNotifier::Read);
        connect(m_toplevelNews.get(), &QSocketNotifier::activated, this, [this] { toplevelNews(); });
        return;
    }
    m_wmState = WmStateWatch::open(m_form, [this](bool iconic) { wmStateChanged(iconic); });
    if (!m_wmState)
        return;
    m_form.installEventFilter(this);
    m_secondAsk.setSingleShot(true);
    m_secondAsk.setInterval(kSecondAskMilliseconds);
    connect(&m_secondAsk, &QTimer::timeout, this, [this] { inTheWay(); });
}

MinimizedStart::~MinimizedStart() = default;

void MinimizedStart::toplevelNews()
{
    if (m_phase == Phase::Decided)
        return;
    const bool ok = m_toplevel->readEvents();
    if (ok && !m_toplevel->listed())
        return;
    // Decided once; the listener and its connection go once this notification is through.
    m_toplevelNews->setEnabled(false);
    const bool shownMinimized = ok && (m_toplevel->minimized() || m_toplevel->minimize());
    QTimer::singleShot(0, this, [this] {
        m_toplevelNews.reset();
        m_toplevel.reset();
    });
    if (!ok)
        m_phase = Phase::Decided; // the compositor went away; the watch says so
    else if (shownMinimized)
        stopWatching();
    else
        inTheWay();
}

void MinimizedStart::wmStateChanged(bool iconic)
{
    if (m_phase == Phase::Decided)
        return;
    if (iconic) {
        stopWatching();
        return;
    }
    if (m_phase == Phase::Shown) {
        m_phase = Phase::AskedAgain;
        m_wmState->askToIconify();
        m_secondAsk.start();
    }
}

bool MinimizedStart::eventFilter(QObject* watched, QEvent* event)
{
    // The window manager gave the focus to a window shown minimized without it: it is in the way.
    if (watched == &m_form && event->type() == QEvent::WindowActivate && m_phase != Phase::Decided)
        QTimer::singleShot(0, this, [this] {
            if (m_phase != Phase::Decided)
                inTheWay();
        });
    return false;
}

void MinimizedStart::stopWatching()
{
    m_phase = Phase::Decided;
    m_secondAsk.stop();
    m_form.removeEventFilter(this);
    m_wmState.reset();
}

void MinimizedStart::inTheWay()
{
    stopWatching();
    if (TrayEntry::available()) {
        moveToTray();
        return;
    }
    std::fprintf(stderr, "tamble95: This desktop does not minimize Tamble's main window, and there is no system tray "
                         "(a StatusNotifierItem host) to keep it in instead, so the window stays open.\n");
    std::fflush(stderr);
    m_trayWatch = std::make_unique<TrayWatch>([this] {
        // A dialog or menu that the user has open meanwhile keeps the window where it is.
        if (m_form.isVisible() && !QApplication::activeModalWidget() && !QApplication::activePopupWidget())
            moveToTray();
    });
}

void MinimizedStart::moveToTray()
{
    m_form.hide();
    m_tray = std::make_unique<TrayEntry>(m_form);
}

} // namespace app
