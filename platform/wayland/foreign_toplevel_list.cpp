// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/wayland/foreign_toplevel_list.h"

#include "platform/title_text.h"

#include <wayland-client.h>

#include <algorithm>

namespace platform {

void ForeignToplevelList::Toplevel::done()
{
    title = pendingTitle;
    cutTitle(title);
    active = pendingActive;
    listed = true;
    owner->m_toplevels.changed();
    // A new toplevel, a new title or a new state: any of them may be the find.
    owner->m_news = true;
}

void ForeignToplevelList::Toplevel::closed()
{
    ForeignToplevelList* list = owner;
    list->m_destroyHandle(handle);
    list->m_toplevels.remove(this);
}

ForeignToplevelList::ForeignToplevelList(std::unique_ptr<WaylandConnection> connection, DestroyHandle destroyHandle)
    : m_connection(std::move(connection))
    , m_destroyHandle(destroyHandle)
{
}

ForeignToplevelList::~ForeignToplevelList()
{
    for (const auto& t : m_toplevels.all())
        m_destroyHandle(t->handle);
    m_toplevels.clear();
}

void* ForeignToplevelList::bindManager(const WaylandConnection::Global& manager, const wl_interface* interface,
                                       std::uint32_t newestKnown)
{
    return wl_registry_bind(m_connection->registry(), manager.name, interface, std::min(manager.version, newestKnown));
}

void ForeignToplevelList::readInitialList()
{
    // The first round trip brings the toplevels, the second everything they carry.
    m_connection->roundTrip();
    m_connection->roundTrip();
}

ForeignToplevelList::Toplevel& ForeignToplevelList::announce(wl_proxy* handle)
{
    auto t = std::make_unique<Toplevel>();
    t->owner = this;
    t->handle = handle;
    return m_toplevels.add(std::move(t));
}

void ForeignToplevelList::enumWindows(WNDENUMPROC proc, LPARAM lParam)
{
    // A walk from inside a walk must not change the list that the outer one is going through.
    if (!m_toplevels.walking()) {
        // Where the loop reads the socket as news comes, a walk has nothing left to read.
        const bool open = newsWatched() ? !m_connection->lost() : m_connection->readPending();
        if (!open || m_finished)
            return;
    }
    m_toplevels.walk(proc, lParam);
}

int ForeignToplevelList::windowText(HWND window, char* buffer, int count)
{
    return m_toplevels.windowText(window, buffer, count);
}

bool ForeignToplevelList::isWindowVisible(HWND window)
{
    return m_toplevels.isWindowVisible(window);
}

bool ForeignToplevelList::connectionLost() const
{
    return m_connection->lost() || m_finished;
}

std::string ForeignToplevelList::lostMessage() const
{
    if (m_connection->lost())
        return m_connection->lostMessage();
    if (m_finished)
        return "The Wayland compositor \"" + m_connection->socketName() +
               "\" stopped listing its windows; nothing can be watched any more.";
    return {};
}

int ForeignToplevelList::eventDescriptor() const
{
    return m_connection->descriptor();
}

void ForeignToplevelList::readEvents()
{
    if (m_toplevels.walking())
        return;
    m_news = false;
    m_connection->readPending();
    if (m_news)
        tellNews();
}

} // namespace platform
