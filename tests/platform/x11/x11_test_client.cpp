// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "tests/platform/x11/x11_test_client.h"
#include "platform/x11/xcb_handles.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <chrono>
#include <cstring>
#include <thread>
#include <stdexcept>

namespace testsupport {
namespace {

using platform::own;

// Errors come back beside the reply and are dropped with it: a missing reply is the answer.
template <typename R, typename Cookie>
auto answer(R* (*replyOf)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* c, Cookie cookie)
{
    xcb_generic_error_t* e = nullptr;
    auto r = own(replyOf(c, cookie, &e));
    own(e);
    return r;
}

} // namespace

struct X11TestClient::Impl {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_atom_t netWmName = XCB_NONE;
    xcb_atom_t utf8String = XCB_NONE;
    xcb_atom_t wmState = XCB_NONE;
    xcb_atom_t wmChangeState = XCB_NONE;

    xcb_atom_t intern(const char* name)
    {
        auto r = answer(xcb_intern_atom_reply, c,
                        xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
        return r ? r->atom : XCB_NONE;
    }
};

X11TestClient::X11TestClient(const std::string& display)
    : m_impl(std::make_unique<Impl>())
{
    int screen = 0;
    m_impl->c = xcb_connect(display.c_str(), &screen);
    if (xcb_connection_has_error(m_impl->c)) {
        xcb_disconnect(m_impl->c);
        throw std::runtime_error("test client cannot open " + display);
    }
    m_impl->screen = xcb_setup_roots_iterator(xcb_get_setup(m_impl->c)).data;
    m_impl->netWmName = m_impl->intern("_NET_WM_NAME");
    m_impl->utf8String = m_impl->intern("UTF8_STRING");
    m_impl->wmState = m_impl->intern("WM_STATE");
    m_impl->wmChangeState = m_impl->intern("WM_CHANGE_STATE");
}

X11TestClient::~X11TestClient()
{
    xcb_disconnect(m_impl->c);
}

X11TestClient::Id X11TestClient::createWindow(bool overrideRedirect)
{
    xcb_window_t w = xcb_generate_id(m_impl->c);
    const std::uint32_t values[] = {m_impl->screen->white_pixel, overrideRedirect ? 1u : 0u};
    xcb_create_window(m_impl->c, XCB_COPY_FROM_PARENT, w, m_impl->screen->root, 10, 10, 120, 80, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, m_impl->screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    return w;
}

void X11TestClient::setNetName(Id window, const std::string& utf8)
{
    xcb_change_property(m_impl->c, XCB_PROP_MODE_REPLACE, window, m_impl->netWmName, m_impl->utf8String, 8,
                        static_cast<std::uint32_t>(utf8.size()), utf8.data());
}

void X11TestClient::deleteNetName(Id window)
{
    xcb_delete_property(m_impl->c, window, m_impl->netWmName);
}

void X11TestClient::setName(Id window, const std::string& bytes, const std::string& type)
{
    xcb_change_property(m_impl->c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, m_impl->intern(type.c_str()), 8,
                        static_cast<std::uint32_t>(bytes.size()), bytes.data());
}

void X11TestClient::setProperty(Id window, const std::string& property, const std::string& type, int format,
                                const std::string& bytes, bool append)
{
    xcb_change_property(m_impl->c, append ? XCB_PROP_MODE_APPEND : XCB_PROP_MODE_REPLACE, window,
                        m_impl->intern(property.c_str()), m_impl->intern(type.c_str()), static_cast<std::uint8_t>(format),
                        static_cast<std::uint32_t>(bytes.size() / static_cast<std::size_t>(format / 8)), bytes.data());
}

void X11TestClient::reparent(Id window, Id parent, int x, int y)
{
    xcb_reparent_window(m_impl->c, window, parent, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
}

void X11TestClient::keepPosition(Id window)
{
    // WM_SIZE_HINTS: flags, then x, y, width, height and thirteen fields more that stay unset.
    std::uint32_t hints[18] = {};
    hints[0] = 1u /* USPosition */ | 4u /* PPosition */;
    hints[1] = 10;
    hints[2] = 10;
    xcb_change_property(m_impl->c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        18, hints);
}

void X11TestClient::map(Id window)
{
    xcb_map_window(m_impl->c, window);
}

// XWayland pairs each X window with a Wayland surface: it names the pair to the window manager
// in an X message and to the compositor on its Wayland connection, and sends the window's first
// frame there a fraction of a millisecond later. wlroots 0.18's manager (sway 1.10) shows a
// window from the first frame it reads once the pair is known to it, and XWayland sends no more
// frames until the compositor has shown that one: a compositor busy at that moment reads both
// Wayland writes before the X message, and the window is never shown. So the window is mapped
// without a background, which leaves XWayland nothing to send, and painted only once the manager
// has answered a configure request (ICCCM's ConfigureNotify): the request goes once the map, and
// with it the X message, is done, so the manager reads it after the message.
bool X11TestClient::mapPairedWithSurface(Id window, std::chrono::milliseconds wait)
{
    xcb_connection_t* c = m_impl->c;
    const std::uint32_t unpainted[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, unpainted);
    xcb_map_window(c, window);
    xcb_flush(c);

    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The event of the given type about this window; others are dropped.
    auto awaitEvent = [&](std::uint8_t type, auto&& matches) {
        while (true) {
            while (auto ev = own(xcb_poll_for_event(c))) {
                if ((ev->response_type & 0x7f) == type && matches(ev.get()))
                    return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (xcb_connection_has_error(c) || left.count() <= 0)
                return false;
            pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&ready, 1, static_cast<int>(left.count()));
        }
    };
    const bool mapped = awaitEvent(XCB_MAP_NOTIFY, [&](xcb_generic_event_t* ev) {
        return reinterpret_cast<xcb_map_notify_event_t*>(ev)->window == window;
    });
    auto geometry = answer(xcb_get_geometry_reply, c, xcb_get_geometry(c, window));
    if (!mapped || !geometry)
        return false;
    // A size of its own, to tell the answer from the manager's restacking at the map, which it
    // sent before reading the message.
    const std::uint32_t size[] = {geometry->width + 1u, geometry->height + 1u};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_flush(c);
    const bool answered = awaitEvent(XCB_CONFIGURE_NOTIFY, [&](xcb_generic_event_t* ev) {
        const auto* configured = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
        return configured->window == window && configured->width == size[0] && configured->height == size[1];
    });
    const std::uint32_t white = m_impl->screen->white_pixel;
    xcb_change_window_attributes(c, window, XCB_CW_BACK_PIXEL, &white);
    xcb_clear_area(c, 0, window, 0, 0, 0, 0);
    xcb_flush(c);
    return answered;
}

void X11TestClient::withdraw(Id window)
{
    xcb_unmap_window(m_impl->c, window);
    xcb_unmap_notify_event_t ev{};
    ev.response_type = XCB_UNMAP_NOTIFY;
    ev.event = m_impl->screen->root;
    ev.window = window;
    xcb_send_event(m_impl->c, 0, m_impl->screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

void X11TestClient::minimize(Id window)
{
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = m_impl->wmChangeState;
    ev.data.data32[0] = 3; // IconicState
    xcb_send_event(m_impl->c, 0, m_impl->screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}

void X11TestClient::raise(Id window)
{
    const std::uint32_t mode = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_impl->c, window, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
}

void X11TestClient::lower(Id window)
{
    const std::uint32_t mode = XCB_STACK_MODE_BELOW;
    xcb_configure_window(m_impl->c, window, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
}

void X11TestClient::destroy(Id window)
{
    xcb_destroy_window(m_impl->c, window);
}

void X11TestClient::flush()
{
    xcb_flush(m_impl->c);
}

void X11TestClient::sync()
{
    answer(xcb_get_input_focus_reply, m_impl->c, xcb_get_input_focus(m_impl->c));
    // Errors of our own requests (a window the manager destroyed first) are of no interest.
    while (auto ev = own(xcb_poll_for_event(m_impl->c))) {
    }
}

bool X11TestClient::waitUntilManaging(const std::string& display)
{
    using namespace std::chrono_literals;
    X11TestClient probe(display);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // A probe that went unnoticed stays unmanaged for good, so each try makes a fresh one.
        const Id w = probe.createWindow();
        probe.map(w);
        probe.sync();
        for (int i = 0; i < 30; ++i) {
            if (probe.wmState(w) == 1)
                return true;
            std::this_thread::sleep_for(10ms);
        }
    }
    return false;
}

X11TestClient::Id X11TestClient::root() const
{
    return m_impl->screen->root;
}

X11TestClient::Id X11TestClient::parentOf(Id window)
{
    auto r = answer(xcb_query_tree_reply, m_impl->c, xcb_query_tree(m_impl->c, window));
    return r ? r->parent : XCB_NONE;
}

std::optional<std::int32_t> X11TestClient::wmState(Id window)
{
    auto r = answer(xcb_get_property_reply, m_impl->c,
                    xcb_get_property(m_impl->c, 0, window, m_impl->wmState, m_impl->wmState, 0, 2));
    if (!r || r->type != m_impl->wmState || xcb_get_property_value_length(r.get()) < 4)
        return std::nullopt;
    return *static_cast<const std::int32_t*>(xcb_get_property_value(r.get()));
}

bool X11TestClient::isMapped(Id window)
{
    auto r = answer(xcb_get_window_attributes_reply, m_impl->c, xcb_get_window_attributes(m_impl->c, window));
    return r && r->map_state != XCB_MAP_STATE_UNMAPPED;
}

} // namespace testsupport
