// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "tests/system/fault_x11.h"

#include "platform/x11/xcb_handles.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace faulttest {
namespace {

using platform::own;
using Disconnect = platform::XcbDisconnect;

} // namespace

// Drives an X server directly over xcb: it makes and titles windows, counts the errors its
// requests cause, and reads back window titles and selections. The constructor connects and
// interns the shared atoms; the other methods work through that one connection. Window requests
// are only buffered until flush(), sync() or a call that waits for a reply sends them. Events
// reach take() from two places, sync() and the wait in selectionText(), and both feed the one
// error count that errors() reports.
struct XClient::Impl {
    std::unique_ptr<xcb_connection_t, Disconnect> connection;
    // Points into the setup data that the connection owns, so it is valid only while the
    // connection lives.
    xcb_screen_t* screen = nullptr;
    xcb_atom_t netWmName = XCB_NONE;
    xcb_atom_t utf8String = XCB_NONE;
    xcb_atom_t netClientList = XCB_NONE;
    xcb_atom_t transfer = XCB_NONE;
    std::uint64_t errors = 0;

    xcb_atom_t intern(const char* name)
    {
        // The 0 is only_if_exists: a name the server doesn't know yet gets a new atom instead of
        // XCB_NONE. Each call waits for a round trip.
        auto r = own(xcb_intern_atom_reply(
            connection.get(), xcb_intern_atom(connection.get(), 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        if (!r)
            throw std::runtime_error(std::string("cannot intern ") + name);
        return r->atom;
    }

    // Our requests are unchecked, so their errors arrive among the events.
    void take(const xcb_generic_event_t* event)
    {
        // xcb delivers an error as an event with response type 0; other events pass through here
        // uncounted.
        if (event->response_type == 0)
            ++errors;
    }

    std::string textProperty(xcb_window_t window, xcb_atom_t property)
    {
        // The length is in 32-bit units, so 4096 reads at most 16384 bytes and a longer text is
        // cut there.
        auto r = own(xcb_get_property_reply(
            connection.get(),
            xcb_get_property(connection.get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr));
        // A missing property comes back as a reply with format 0, so it too ends as an empty
        // string.
        if (!r || r->format != 8)
            return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
    }
};

XClient::XClient(const std::string& display)
    : m_impl(std::make_unique<Impl>())
{
    int screenNumber = 0;
    // xcb_connect returns a connection object even on failure, and that must be disconnected too;
    // owning it before the check lets the throw below release it.
    m_impl->connection.reset(xcb_connect(display.c_str(), &screenNumber));
    if (xcb_connection_has_error(m_impl->connection.get()))
        throw std::runtime_error("cannot open the X display " + display);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_impl->connection.get()));
    // The roots can only be walked in order: display ":0.1" gives screenNumber 1, hence one step.
    for (int i = 0; i < screenNumber && it.rem > 0; ++i)
        xcb_screen_next(&it);
    m_impl->screen = it.data;
    m_impl->netWmName = m_impl->intern("_NET_WM_NAME");
    m_impl->utf8String = m_impl->intern("UTF8_STRING");
    m_impl->netClientList = m_impl->intern("_NET_CLIENT_LIST");
    m_impl->transfer = m_impl->intern("TAMBLE_FAULT_TRANSFER");
}

// Defaulted here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
XClient::~XClient() = default;

XClient::Id XClient::createWindow(bool overrideRedirect, int x, int y, int width, int height)
{
    xcb_connection_t* c = m_impl->connection.get();
    // The id is made on the client side, so creating a window waits for no reply and a failure
    // shows up only in errors().
    const Id id = xcb_generate_id(c);
    // The values must stand in the order of their mask bits, lowest first: back pixel, then
    // override-redirect.
    const std::uint32_t values[] = {m_impl->screen->white_pixel, overrideRedirect ? 1u : 0u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, m_impl->screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      m_impl->screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    return id;
}

void XClient::setTitle(Id window, std::string_view bytes)
{
    xcb_connection_t* c = m_impl->connection.get();
    const auto length = static_cast<std::uint32_t>(bytes.size());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, m_impl->netWmName, m_impl->utf8String, 8, length,
                        bytes.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, length, bytes.data());
}

void XClient::map(Id window)
{
    xcb_map_window(m_impl->connection.get(), window);
}

void XClient::destroy(Id window)
{
    xcb_destroy_window(m_impl->connection.get(), window);
}

void XClient::flush()
{
    xcb_flush(m_impl->connection.get());
}

void XClient::sync()
{
    xcb_connection_t* c = m_impl->connection.get();
    // The reply's content is unused; waiting for it sends the buffered requests and makes the
    // round trip.
    own(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // The reply comes after every error for the requests before it, so these are all in.
    while (auto event = own(xcb_poll_for_queued_event(c)))
        m_impl->take(event.get());
}

std::uint64_t XClient::errors()
{
    // Without the round trip, errors of requests still under way would be missed.
    sync();
    return m_impl->errors;
}

bool XClient::broken() const
{
    return xcb_connection_has_error(m_impl->connection.get()) != 0;
}

std::vector<std::string> XClient::managedTitles()
{
    xcb_connection_t* c = m_impl->connection.get();
    auto list = own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_impl->screen->root, m_impl->netClientList, XCB_ATOM_WINDOW, 0, 65536), nullptr));
    std::vector<std::string> titles;
    if (!list || list->format != 32)
        return titles;
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    // The value length is in bytes and each id takes four: 12 bytes are 3 windows.
    const int count = xcb_get_property_value_length(list.get()) / 4;
    for (int i = 0; i < count; ++i) {
        // A client gone since the list was read has no title: an empty entry is harmless here.
        std::string title = m_impl->textProperty(ids[i], m_impl->netWmName);
        titles.push_back(title.empty() ? m_impl->textProperty(ids[i], XCB_ATOM_WM_NAME) : title);
    }
    return titles;
}

std::optional<std::string> XClient::selectionText(const std::string& selection, std::chrono::milliseconds timeout)
{
    xcb_connection_t* c = m_impl->connection.get();
    // A fresh window for each call keeps an earlier transfer's property from being read as this
    // answer. It is never mapped.
    const Id requestor = createWindow(true, -10, -10, 1, 1);
    xcb_convert_selection(c, requestor, m_impl->intern(selection.c_str()), m_impl->utf8String, m_impl->transfer,
                          XCB_CURRENT_TIME);
    flush();
    std::optional<std::string> text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto event = own(xcb_poll_for_event(c));
        if (!event) {
            if (broken())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        m_impl->take(event.get());
        // The top bit marks an event sent by another client, as a selection owner's answer is: 159
        // becomes 31, XCB_SELECTION_NOTIFY.
        if ((event->response_type & ~0x80) != XCB_SELECTION_NOTIFY)
            continue;
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        // XCB_NONE means that the conversion was refused or nobody owns the selection, and the
        // result stays nullopt. An owner's empty text gives an empty string instead.
        if (notify->property != XCB_NONE)
            text = m_impl->textProperty(requestor, m_impl->transfer);
        break;
    }
    destroy(requestor);
    flush();
    return text;
}

} // namespace faulttest
