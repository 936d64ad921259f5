// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/wayland/announced_windows.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/window_list.h"

#include <cstdint>
#include <memory>
#include <string>

struct wl_interface;
struct wl_proxy;

namespace platform {

// What the wlroots and the standard foreign-toplevel lists share: toplevels that the compositor
// announces one by one, each listed from its first done until it is closed, mirrored from the
// events so that a walk over a quiet desktop sends the compositor nothing.
class ForeignToplevelList : public WindowList {
public:
    ~ForeignToplevelList() override;
    ForeignToplevelList(const ForeignToplevelList&) = delete;
    ForeignToplevelList& operator=(const ForeignToplevelList&) = delete;

    void enumWindows(WNDENUMPROC proc, LPARAM lParam) override;
    int windowText(HWND window, char* buffer, int count) override;
    bool isWindowVisible(HWND window) override;
    bool connectionLost() const override;
    std::string lostMessage() const override;
    int eventDescriptor() const override;
    void readEvents() override;

    const WaylandConnection& connection() const { return *m_connection; }

protected:
    // Sends the protocol's destroy request for a toplevel's handle.
    using DestroyHandle = void (*)(wl_proxy* handle);

    // One announced toplevel; the protocol's events fill in the pending state, done makes it hold.
    struct Toplevel : AnnouncedWindow {
        ForeignToplevelList* owner = nullptr;
        wl_proxy* handle = nullptr;
        std::string pendingTitle;
        bool pendingActive = false;

        // What came since the last done now holds, and the toplevel is listed.
        void done();
        // The compositor closed it: the handle goes, and the toplevel with it.
        void closed();
    };

    ForeignToplevelList(std::unique_ptr<WaylandConnection> connection, DestroyHandle destroyHandle);

    // The list of this kind over the connection when the compositor offers List::kInterface.
    template <typename List>
    static std::unique_ptr<List> openOffered(std::unique_ptr<WaylandConnection> connection)
    {
        const WaylandConnection::Global* manager = connection->find(List::kInterface);
        if (!manager)
            return nullptr;
        const WaylandConnection::Global global = *manager;
        return std::make_unique<List>(std::move(connection), global);
    }

    // Binds the offered manager at the newest version that both sides know.
    void* bindManager(const WaylandConnection::Global& manager, const wl_interface* interface,
                      std::uint32_t newestKnown);
    // Reads the list as the compositor has it now, once the manager's listener is set.
    void readInitialList();
    // A new toplevel, not listed before its first done.
    Toplevel& announce(wl_proxy* handle);
    // The compositor will list nothing more.
    void finish() { m_finished = true; }

private:
    std::unique_ptr<WaylandConnection> m_connection;
    DestroyHandle m_destroyHandle;
    AnnouncedWindows<Toplevel> m_toplevels;
    bool m_finished = false;
    bool m_news = false; // a toplevel was done since readEvents() began
};

} // namespace platform
