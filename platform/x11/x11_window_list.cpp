// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/x11/x11_window_list.h"

#include "platform/title_text.h"
#include "platform/walk_list.h"
#include "platform/x11/x11_text.h"
#include "platform/x11/xcb_handles.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h> // xcb_poll_for_reply

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
namespace {

template <typename T>
using Reply = XcbReply<T>;
using Disconnect = XcbDisconnect;

// Property reads ask for this many 32-bit units: 1000 bytes, enough for any cut title.
constexpr std::uint32_t kTitleUnits = (kTitleLimit + 1) / 4;
// How deep below a root child the first read looks for a client window.
constexpr int kClientSearchDepth = 4;
// How far up from an unknown parent we look for the root child that holds it.
constexpr int kParentSearchDepth = 8;

// ICCCM WM_STATE values that mean "shown by the application".
constexpr std::int32_t kNormalState = 1;
constexpr std::int32_t kIconicState = 3;

// Beyond this many entries, the read batch's storage left by a flood is given back afterwards.
constexpr std::size_t kKeptReads = 256;
// More events than one read of a busy desktop brings: the server holds a backlog for us.
constexpr std::size_t kBacklogEvents = 1024;
// How long one read goes on taking a backlog in, so that the loop still has its turns.
constexpr std::chrono::milliseconds kBacklogReadTime{50};

constexpr std::uint32_t kClientEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

// What a window still needs read from the server.
enum Need : unsigned {
    kNeedNetName = 1u << 0,
    kNeedName = 1u << 1,
    kNeedState = 1u << 2,
    kNeedAttributes = 1u << 3,
    kNeedEverything = kNeedNetName | kNeedName | kNeedState | kNeedAttributes,
};

// The text of an 8-bit property up to its first NUL (text lists are NUL-separated), in UTF-8.
std::string propertyText(const xcb_get_property_reply_t* r, TextType type)
{
    const char* data = static_cast<const char*>(xcb_get_property_value(r));
    const int length = xcb_get_property_value_length(r);
    const void* nul = std::memchr(data, '\0', static_cast<std::size_t>(length));
    const char* end = nul ? static_cast<const char*>(nul) : data + length;
    // A title longer than the read stops mid-text, maybe inside a character.
    const bool cutShort = !nul && r->bytes_after > 0;
    return textToUtf8(type, std::string_view(data, static_cast<std::size_t>(end - data)), cutShort);
}

std::unique_ptr<xcb_connection_t, Disconnect> connectDisplay(const std::string& displayName, int& screenNumber)
{
    std::unique_ptr<xcb_connection_t, Disconnect> connection(
        xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber));
    if (xcb_connection_has_error(connection.get())) {
        const char* env = std::getenv("DISPLAY");
        std::string shown = !displayName.empty() ? displayName : (env && *env ? env : "");
        throw X11WindowList::DisplayError(shown.empty() ? "Cannot open the X display: DISPLAY is not set"
                                                        : "Cannot open the X display \"" + shown + "\"");
    }
    return connection;
}

struct Window {
    xcb_window_t id = XCB_NONE;
    bool top = false;                  // a child of the root
    bool heldClient = false;           // a root child that a top-level window was put into: a frame
    xcb_window_t inner = XCB_NONE;     // for a root child: the top-level window inside it
    xcb_window_t outer = XCB_NONE;     // for a window inside a root child: that root child
    bool mapped = false;
    bool overrideRedirect = false;
    std::int32_t wmState = -1;         // -1: no WM_STATE
    std::optional<std::string> netName;
    std::string name;                  // WM_NAME, in UTF-8
    std::string title;                 // what a walk reports
    unsigned needs = 0;

    // A manager's frame: it held a client and has neither a state nor a title of its own.
    bool isFrame() const { return heldClient && wmState < 0 && title.empty(); }
};

// Shown by its application: normal or minimized, or for a window no manager handles, mapped.
bool isShown(const Window& w)
{
    // Windows no manager handles have no WM_STATE (or a stale one): being mapped is being shown.
    if (w.overrideRedirect || w.wmState < 0)
        return w.mapped;
    return w.wmState == kNormalState || w.wmState == kIconicState;
}

struct PendingRead {
    xcb_window_t id;
    unsigned needs;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t netName;
    xcb_get_property_cookie_t name;
    xcb_get_property_cookie_t state;
};

} // namespace

struct X11WindowList::Impl {
    std::unique_ptr<xcb_connection_t, Disconnect> connection;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t netWmName = XCB_NONE;
    xcb_atom_t utf8String = XCB_NONE;
    xcb_atom_t wmState = XCB_NONE;
    xcb_atom_t compoundText = XCB_NONE;

    std::unordered_map<xcb_window_t, Window> windows;
    std::vector<xcb_window_t> stack;   // root children, bottom first
    // Children of root children that held no client at the first read, and their root child:
    // a manager may have framed a client there without having given it WM_STATE yet.
    std::unordered_map<xcb_window_t, xcb_window_t> maybeClients;
    // What a walk reports, topmost first, rebuilt only after something changed.
    WalkList walk;
    bool orderStale = true;
    std::vector<xcb_window_t> needy;   // windows with something to read
    std::vector<PendingRead> reads;    // kept to spare a tick the allocation
    bool lost = false;
    // Since readEvents() began, an event came that could make a walk find a window: one
    // created, mapped, reparented, retitled or given a state.
    bool news = false;
    std::uint64_t roundTrips = 0;

    explicit Impl(const std::string& displayName);
    void readDesktop();
    // Applies the events that came and reads what they call for; readSocket: also what is
    // still in the socket, not only what the connection has already taken in.
    void sync(bool readSocket);
    void handle(const xcb_generic_event_t* event);
    void fetch();
    // The reply to one of fetch()'s requests. The events that the server sent before it are
    // applied as they come meanwhile: left in xcb's queue, a flood's backlog in the server
    // would all be taken in at once, one allocation per event, before the reply.
    template <typename T>
    Reply<T> awaitReply(unsigned int sequence);
    // Applies the events that xcb has taken in already; true if there were any.
    bool applyQueuedEvents();
    // Applies what the socket holds; in a backlog, what the server sends meanwhile too, for a
    // bounded time.
    void readSocketNow();
    void rebuildWalkList();

    Window* find(xcb_window_t id)
    {
        auto it = windows.find(id);
        return it == windows.end() ? nullptr : &it->second;
    }
    void need(Window& w, unsigned what)
    {
        if (w.needs == 0) {
            // Windows that vanished before their read leave their ids here; in a flood of them
            // that is read late, drop those rather than let the list grow with the flood.
            if (needy.size() >= 2 * windows.size() + 64)
                std::erase_if(needy, [this](xcb_window_t id) {
                    const Window* known = find(id);
                    return !known || known->needs == 0;
                });
            needy.push_back(w.id);
        }
        w.needs |= what;
    }
    void selectEvents(xcb_window_t id)
    {
        // A window already gone answers BadWindow, which lands among the events and is dropped.
        xcb_change_window_attributes(connection.get(), id, XCB_CW_EVENT_MASK, &kClientEvents);
    }
    Window& addWindow(xcb_window_t id)
    {
        Window& w = windows[id];
        w.id = id;
        return w;
    }
    void addTop(xcb_window_t id, bool overrideRedirect);
    void adopt(xcb_window_t id, xcb_window_t top);
    void forget(xcb_window_t id);
    void detach(Window& w);
    void putInto(Window& w, xcb_window_t parent);
    xcb_window_t rootChildHolding(xcb_window_t parent);
    void restack(xcb_window_t id, xcb_window_t above);
    void retitle(Window& w)
    {
        w.title = w.netName ? *w.netName : w.name;
        cutTitle(w.title);
        orderStale = true; // a frame that gains a title is no longer walked past
    }
};

X11WindowList::Impl::Impl(const std::string& displayName)
{
    int screenNumber = 0;
    connection = connectDisplay(displayName, screenNumber);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        throw DisplayError("The X display \"" + displayName + "\" has no such screen");
    root = screens.data->root;

    const char* names[] = {"_NET_WM_NAME", "UTF8_STRING", "WM_STATE", "COMPOUND_TEXT"};
    constexpr int kAtoms = 4;
    xcb_intern_atom_cookie_t cookies[kAtoms];
    for (int i = 0; i < kAtoms; ++i)
        cookies[i] = xcb_intern_atom(connection.get(), 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    xcb_atom_t* atoms[] = {&netWmName, &utf8String, &wmState, &compoundText};
    for (int i = 0; i < kAtoms; ++i) {
        xcb_generic_error_t* e = nullptr;
        auto r = own(xcb_intern_atom_reply(connection.get(), cookies[i], &e));
        own(e);
        if (!r)
            throw DisplayError("The X display \"" + displayName + "\" does not answer");
        *atoms[i] = r->atom;
    }
    ++roundTrips;
    readDesktop();
}

// Reads the tree once; from then on events keep the mirror. The root's events are selected
// before the tree is read, so a change in between arrives as an event and is applied again.
void X11WindowList::Impl::readDesktop()
{
    xcb_connection_t* c = connection.get();
    const std::uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootEvents);

    xcb_generic_error_t* e = nullptr;
    auto tree = own(xcb_query_tree_reply(c, xcb_query_tree(c, root), &e));
    own(e);
    ++roundTrips;
    if (!tree)
        return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        Window& w = addWindow(children[i]);
        w.top = true;
        stack.push_back(children[i]);
        selectEvents(children[i]);
    }

    // As XmuClientWindow does: the client in a root child is the first window, breadth
    // first, that carries WM_STATE; each level is one pipelined batch.
    struct Probe {
        xcb_window_t top;
        xcb_window_t window;
        xcb_get_property_cookie_t state;
        xcb_query_tree_cookie_t tree;
    };
    std::vector<Probe> probes;
    for (xcb_window_t t : stack)
        probes.push_back({t, t, {}, {}});
    std::unordered_map<xcb_window_t, xcb_window_t> clientOf;
    std::vector<std::pair<xcb_window_t, xcb_window_t>> firstLevel; // (child, root child)
    for (int depth = 0; depth < kClientSearchDepth && !probes.empty(); ++depth) {
        for (Probe& p : probes) {
            p.state = xcb_get_property(c, 0, p.window, wmState, wmState, 0, 2);
            p.tree = xcb_query_tree(c, p.window);
        }
        std::vector<Probe> next;
        for (Probe& p : probes) {
            auto state = own(xcb_get_property_reply(c, p.state, &e));
            own(e);
            auto subtree = own(xcb_query_tree_reply(c, p.tree, &e));
            own(e);
            if (clientOf.count(p.top))
                continue;
            if (state && state->type == wmState) {
                clientOf[p.top] = p.window;
                continue;
            }
            if (!subtree)
                continue; // gone meanwhile
            const xcb_window_t* kids = xcb_query_tree_children(subtree.get());
            for (int i = 0, n = xcb_query_tree_children_length(subtree.get()); i < n; ++i) {
                next.push_back({p.top, kids[i], {}, {}});
                if (depth == 0)
                    firstLevel.emplace_back(kids[i], p.top);
            }
        }
        ++roundTrips;
        std::erase_if(next, [&](const Probe& p) { return clientOf.count(p.top) != 0; });
        probes = std::move(next);
    }

    for (xcb_window_t t : stack) {
        Window& top = windows[t];
        auto it = clientOf.find(t);
        if (it != clientOf.end() && it->second != t) {
            Window& client = addWindow(it->second);
            client.outer = t;
            top.inner = it->second;
            top.heldClient = true;
            selectEvents(it->second);
            need(client, kNeedEverything);
        }
        need(top, kNeedEverything);
    }

    // Watch the children of clientless root children, then read WM_STATE again: set before
    // the selection it shows now, set after it comes as an event.
    std::vector<std::pair<xcb_window_t, xcb_get_property_cookie_t>> recheck;
    for (const auto& [child, top] : firstLevel) {
        if (clientOf.count(top))
            continue;
        maybeClients[child] = top;
        selectEvents(child);
        recheck.emplace_back(child, xcb_get_property(c, 0, child, wmState, wmState, 0, 2));
    }
    for (const auto& [child, cookie] : recheck) {
        auto state = own(xcb_get_property_reply(c, cookie, &e));
        own(e);
        if (state && state->type == wmState && maybeClients.count(child))
            adopt(child, maybeClients[child]);
    }
    if (!recheck.empty())
        ++roundTrips;
    fetch();
    orderStale = true;
}

// A window inside a root child turned out to be its client.
void X11WindowList::Impl::adopt(xcb_window_t id, xcb_window_t top)
{
    maybeClients.erase(id);
    Window* outer = find(top);
    if (!outer || outer->inner != XCB_NONE || find(id))
        return;
    Window& client = addWindow(id);
    client.outer = top;
    outer = find(top);
    outer->inner = id;
    outer->heldClient = true;
    need(client, kNeedEverything);
    orderStale = true;
}

void X11WindowList::Impl::addTop(xcb_window_t id, bool overrideRedirect)
{
    Window& w = addWindow(id);
    w.top = true;
    w.overrideRedirect = overrideRedirect;
    stack.push_back(id); // a new or reparented root child goes on top
    selectEvents(id);
    // Read after selecting, so that a change made in between is not lost.
    need(w, kNeedEverything);
    orderStale = true;
}

// Unlinks a window from its place in the tree, keeping what we know of it.
void X11WindowList::Impl::detach(Window& w)
{
    if (w.top) {
        std::erase(stack, w.id);
        w.top = false;
        if (Window* inner = find(w.inner))
            inner->outer = XCB_NONE;
        w.inner = XCB_NONE;
    }
    if (Window* outer = find(w.outer); outer && outer->inner == w.id)
        outer->inner = XCB_NONE;
    w.outer = XCB_NONE;
    orderStale = true;
}

void X11WindowList::Impl::forget(xcb_window_t id)
{
    Window* w = find(id);
    if (!w)
        return;
    detach(*w);
    windows.erase(id);
    orderStale = true;
}

// The root child that holds parent, asking the server only for parents we have never seen.
xcb_window_t X11WindowList::Impl::rootChildHolding(xcb_window_t parent)
{
    for (int depth = 0; depth < kParentSearchDepth && parent != XCB_NONE; ++depth) {
        if (const Window* w = find(parent))
            return w->top ? parent : w->outer;
        xcb_generic_error_t* e = nullptr;
        auto r = own(xcb_query_tree_reply(connection.get(), xcb_query_tree(connection.get(), parent), &e));
        own(e);
        ++roundTrips;
        if (!r || r->parent == root)
            return XCB_NONE;
        parent = r->parent;
    }
    return XCB_NONE;
}

// A top-level window went into another window: a manager's frame, or an embedder.
void X11WindowList::Impl::putInto(Window& w, xcb_window_t parent)
{
    const xcb_window_t id = w.id;
    const bool knownParent = find(parent) != nullptr;
    const bool parentIsClient = knownParent && !find(parent)->top;
    detach(w);
    const xcb_window_t holder = rootChildHolding(parent);
    Window* outer = find(holder);
    if (!outer || parentIsClient || (outer->inner != XCB_NONE && outer->inner != id)) {
        // Embedded into another application's window: no longer a top-level window.
        forget(id);
        return;
    }
    Window* self = find(id);
    if (!self)
        return;
    outer->inner = id;
    outer->heldClient = true;
    self->outer = holder;
    orderStale = true;
}

void X11WindowList::Impl::restack(xcb_window_t id, xcb_window_t above)
{
    auto it = std::find(stack.begin(), stack.end(), id);
    if (it == stack.end())
        return;
    if (above == XCB_NONE ? it == stack.begin() : (it != stack.begin() && *(it - 1) == above))
        return; // moved or resized only
    stack.erase(it);
    if (above == XCB_NONE) {
        stack.insert(stack.begin(), id);
    } else {
        auto sibling = std::find(stack.begin(), stack.end(), above);
        stack.insert(sibling == stack.end() ? stack.end() : sibling + 1, id);
    }
    orderStale = true;
}

void X11WindowList::Impl::handle(const xcb_generic_event_t* event)
{
    switch (event->response_type & ~0x80) {
    case 0:
        // An error for one of our own requests, such as selecting on a window gone meanwhile.
        break;
    case XCB_CREATE_NOTIFY: {
        auto* ev = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        if (ev->parent == root && !find(ev->window)) {
            addTop(ev->window, ev->override_redirect);
            news = true;
        }
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const xcb_window_t id = reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
        maybeClients.erase(id);
        forget(id);
        break;
    }
    case XCB_MAP_NOTIFY: {
        auto* ev = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (Window* w = find(ev->window)) {
            w->mapped = true;
            w->overrideRedirect = ev->override_redirect;
            news = true;
        }
        break;
    }
    case XCB_UNMAP_NOTIFY:
        if (Window* w = find(reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window))
            w->mapped = false;
        break;
    case XCB_REPARENT_NOTIFY: {
        auto* ev = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        maybeClients.erase(ev->window);
        news = true;
        Window* w = find(ev->window);
        if (ev->parent == root) {
            if (!w) {
                addTop(ev->window, ev->override_redirect);
            } else if (!w->top) {
                detach(*w);
                w->top = true;
                stack.push_back(w->id);
            }
        } else if (!w && ev->event == root) {
            // Left the root before the first read's tree was taken, so we never saw it there.
            Window& added = addWindow(ev->window);
            added.overrideRedirect = ev->override_redirect;
            selectEvents(ev->window);
            need(added, kNeedEverything);
            putInto(added, ev->parent);
        } else if (w && !(w->outer != XCB_NONE && w->outer == rootChildHolding(ev->parent))) {
            putInto(*w, ev->parent);
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto* ev = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (ev->event == root)
            restack(ev->window, ev->above_sibling);
        break;
    }
    case XCB_CIRCULATE_NOTIFY: {
        auto* ev = reinterpret_cast<const xcb_circulate_notify_event_t*>(event);
        if (ev->event != root || !find(ev->window))
            break;
        std::erase(stack, ev->window);
        if (ev->place == XCB_PLACE_ON_TOP)
            stack.push_back(ev->window);
        else
            stack.insert(stack.begin(), ev->window);
        orderStale = true;
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto* ev = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        Window* w = find(ev->window);
        if (!w) {
            if (ev->atom == wmState && ev->state == XCB_PROPERTY_NEW_VALUE) {
                auto it = maybeClients.find(ev->window);
                if (it != maybeClients.end()) {
                    adopt(ev->window, it->second);
                    news = true;
                }
            }
            break;
        }
        // A deleted _NET_WM_NAME uncovers WM_NAME, and a deleted WM_STATE makes a mapped window
        // count: every change of the three may make a find.
        if (ev->atom == netWmName || ev->atom == XCB_ATOM_WM_NAME || ev->atom == wmState)
            news = true;
        const bool deleted = ev->state == XCB_PROPERTY_DELETE;
        if (ev->atom == netWmName) {
            if (deleted) {
                w->netName.reset();
                retitle(*w);
            } else {
                need(*w, kNeedNetName);
            }
        } else if (ev->atom == XCB_ATOM_WM_NAME) {
            if (deleted) {
                w->name.clear();
                retitle(*w);
            } else {
                need(*w, kNeedName);
            }
        } else if (ev->atom == wmState) {
            if (deleted) {
                w->wmState = -1;
                orderStale = true;
            } else {
                need(*w, kNeedState);
            }
        }
        break;
    }
    default:
        break;
    }
}

// Reads what changed, every request of the batch sent before the first reply is awaited.
void X11WindowList::Impl::fetch()
{
    xcb_connection_t* c = connection.get();
    reads.clear();
    for (xcb_window_t id : needy) {
        Window* w = find(id);
        if (!w || w->needs == 0)
            continue;
        PendingRead r{id, w->needs, {}, {}, {}, {}};
        if (r.needs & kNeedAttributes)
            r.attributes = xcb_get_window_attributes(c, id);
        if (r.needs & kNeedNetName)
            r.netName = xcb_get_property(c, 0, id, netWmName, XCB_GET_PROPERTY_TYPE_ANY, 0, kTitleUnits);
        if (r.needs & kNeedName)
            r.name = xcb_get_property(c, 0, id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kTitleUnits);
        if (r.needs & kNeedState)
            r.state = xcb_get_property(c, 0, id, wmState, wmState, 0, 2);
        w->needs = 0;
        reads.push_back(r);
    }
    needy.clear();
    if (reads.empty())
        return;
    ++roundTrips;

    xcb_flush(c);
    for (const PendingRead& r : reads) {
        // A window destroyed meanwhile answers with errors; its DestroyNotify follows or went by.
        Reply<xcb_get_window_attributes_reply_t> attributes(nullptr, &std::free);
        Reply<xcb_get_property_reply_t> netName(nullptr, &std::free), name(nullptr, &std::free),
            state(nullptr, &std::free);
        if (r.needs & kNeedAttributes)
            attributes = awaitReply<xcb_get_window_attributes_reply_t>(r.attributes.sequence);
        if (r.needs & kNeedNetName)
            netName = awaitReply<xcb_get_property_reply_t>(r.netName.sequence);
        if (r.needs & kNeedName)
            name = awaitReply<xcb_get_property_reply_t>(r.name.sequence);
        if (r.needs & kNeedState)
            state = awaitReply<xcb_get_property_reply_t>(r.state.sequence);
        Window* w = find(r.id);
        if (!w)
            continue;
        if ((r.needs & kNeedAttributes) && !attributes) {
            // Gone before our selection took hold, so no DestroyNotify of it may ever come.
            forget(r.id);
            continue;
        }
        if (attributes) {
            w->mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
            w->overrideRedirect = attributes->override_redirect;
        }
        if (netName) {
            if (netName->type == utf8String && netName->format == 8)
                w->netName = propertyText(netName.get(), TextType::Utf8String);
            else
                w->netName.reset();
        }
        if (name) {
            if (name->type == XCB_NONE || name->format != 8)
                w->name.clear();
            else if (name->type == utf8String)
                w->name = propertyText(name.get(), TextType::Utf8String);
            else if (name->type == compoundText)
                w->name = propertyText(name.get(), TextType::CompoundText);
            else // STRING, and any other type, by STRING's rules
                w->name = propertyText(name.get(), TextType::String);
        }
        if (state) {
            w->wmState = (state->type == wmState && state->format == 32 && xcb_get_property_value_length(state.get()) >= 4)
                             ? *static_cast<const std::int32_t*>(xcb_get_property_value(state.get()))
                             : -1;
            orderStale = true;
        }
        if (netName || name)
            retitle(*w);
    }
}

template <typename T>
Reply<T> X11WindowList::Impl::awaitReply(unsigned int sequence)
{
    xcb_connection_t* c = connection.get();
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // Takes in what the socket holds, without waiting; a window gone meanwhile answers an error.
        if (xcb_poll_for_reply(c, sequence, &reply, &error)) {
            own(error);
            return own(static_cast<T*>(reply));
        }
        if (xcb_connection_has_error(c))
            return own(static_cast<T*>(nullptr));
        if (applyQueuedEvents())
            continue;
        pollfd socket{xcb_get_file_descriptor(c), POLLIN, 0};
        while (::poll(&socket, 1, -1) < 0 && errno == EINTR) {
        }
    }
}

bool X11WindowList::Impl::applyQueuedEvents()
{
    bool any = false;
    while (auto event = own(xcb_poll_for_queued_event(connection.get()))) {
        handle(event.get());
        orderStale = true; // cheaper to rebuild after any event than to track which ones matter
        any = true;
    }
    return any;
}

void X11WindowList::Impl::readSocketNow()
{
    xcb_connection_t* c = connection.get();
    const auto end = std::chrono::steady_clock::now() + kBacklogReadTime;
    std::size_t taken = 0;
    for (;;) {
        while (auto event = own(xcb_poll_for_event(c))) {
            handle(event.get());
            orderStale = true;
            ++taken;
        }
        // A desktop's news ends at the socket's end. A flood's backlog is kept by the server,
        // which writes the next socketful as this one is read: reads that stopped at the first
        // empty socket, rationed to the tick's pace in a flood, took in less than the flood
        // made and never caught up with it.
        if (taken < kBacklogEvents || xcb_connection_has_error(c) || std::chrono::steady_clock::now() >= end)
            return;
        pollfd socket{xcb_get_file_descriptor(c), POLLIN, 0};
        if (::poll(&socket, 1, 1) <= 0)
            return;
    }
}

void X11WindowList::Impl::sync(bool readSocket)
{
    xcb_connection_t* c = connection.get();
    if (readSocket)
        readSocketNow();
    else
        applyQueuedEvents();
    // The replies come after every event the server sent before them, so one more look at the
    // queue (no system call) catches what happened while we read; two rounds bound a busy tick.
    for (int round = 0; round < 2 && !needy.empty(); ++round) {
        fetch();
        applyQueuedEvents();
    }
    // What a flood made the batch grow to is not kept for the next one.
    if (reads.capacity() > kKeptReads && reads.size() <= kKeptReads)
        std::vector<PendingRead>().swap(reads);
    if (needy.capacity() > kKeptReads && needy.size() <= kKeptReads / 2)
        needy.shrink_to_fit();
    if (xcb_connection_has_error(c))
        lost = true;
}

void X11WindowList::Impl::rebuildWalkList()
{
    walk.clear();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const Window* w = find(*it);
        if (w && w->isFrame())
            w = find(w->inner);
        if (!w)
            continue;
        walk.add(static_cast<HWND>(w->id), w->title, isShown(*w));
    }
    orderStale = false;
}

X11WindowList::X11WindowList(const std::string& displayName)
    : m_impl(std::make_unique<Impl>(displayName))
{
}

X11WindowList::~X11WindowList() = default;

void X11WindowList::checkDisplay(const std::string& displayName)
{
    int screenNumber = 0;
    connectDisplay(displayName, screenNumber);
}

void X11WindowList::enumWindows(WNDENUMPROC proc, LPARAM lParam)
{
    Impl& d = *m_impl;
    // A walk from inside a walk must not change the list that the outer one is going through.
    if (!d.walk.walking()) {
        if (d.lost)
            return;
        // Where the loop reads the socket as news comes, what is left to apply is at most what
        // a busy desktop left unread: a quiet walk makes no system call.
        d.sync(!newsWatched());
        if (d.lost)
            return;
        if (d.orderStale)
            d.rebuildWalkList();
    }
    d.walk.walk(proc, lParam);
}

int X11WindowList::windowText(HWND window, char* buffer, int count)
{
    return m_impl->walk.copyText(window, buffer, count, [this](HWND w) {
        const Window* known = m_impl->find(w);
        return known ? &known->title : nullptr;
    });
}

bool X11WindowList::isWindowVisible(HWND window)
{
    return m_impl->walk.visible(window, [this](HWND w) {
        const Window* known = m_impl->find(w);
        return known && isShown(*known);
    });
}

int X11WindowList::eventDescriptor() const
{
    return xcb_get_file_descriptor(m_impl->connection.get());
}

void X11WindowList::readEvents()
{
    Impl& d = *m_impl;
    if (d.walk.walking() || d.lost)
        return;
    d.news = false;
    d.sync(true);
    if (d.news)
        tellNews();
}

bool X11WindowList::connectionLost() const
{
    return m_impl->lost || xcb_connection_has_error(m_impl->connection.get());
}

std::string X11WindowList::lostMessage() const
{
    return connectionLost() ? "The X server went away; nothing can be watched any more." : std::string();
}

std::uint64_t X11WindowList::roundTrips() const
{
    return m_impl->roundTrips;
}

} // namespace platform
