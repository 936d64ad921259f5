// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An X client of the test's own that makes and changes windows the way applications do,
// and asks the server how things stand, on a connection apart from the list under test.
namespace testsupport {

class X11TestClient {
public:
    using Id = std::uint32_t;

    explicit X11TestClient(const std::string& display);
    ~X11TestClient();
    X11TestClient(const X11TestClient&) = delete;
    X11TestClient& operator=(const X11TestClient&) = delete;

    Id createWindow(bool overrideRedirect = false);
    void setNetName(Id window, const std::string& utf8);
    void deleteNetName(Id window);
    // WM_NAME as the bytes given, of the property type named (STRING, UTF8_STRING, COMPOUND_TEXT).
    void setName(Id window, const std::string& bytes, const std::string& type = "STRING");
    // Any property as the bytes given, of this type and format (8, 16 or 32: the bytes are then
    // read as that many units), replacing the value or appended to it; for values no application
    // should write.
    void setProperty(Id window, const std::string& property, const std::string& type, int format,
                     const std::string& bytes, bool append = false);
    // Moves the window into another (a window of this client's, or the root) at this place.
    void reparent(Id window, Id parent, int x = 0, int y = 0);
    // Asks for the window's creation position to be kept (USPosition), sparing the manager its placement.
    void keepPosition(Id window);
    void map(Id window);
    // Maps the window inside a wlroots compositor's XWayland (sway 1.10) so that the compositor
    // is sure to show it; false when its window manager did not answer within the wait. See the
    // definition for why a plain map may be lost there.
    bool mapPairedWithSurface(Id window, std::chrono::milliseconds wait);
    // Unmaps and tells the manager, as ICCCM asks of a client that withdraws its window.
    void withdraw(Id window);
    // Asks the manager to iconify the window (WM_CHANGE_STATE).
    void minimize(Id window);
    void raise(Id window);
    void lower(Id window);
    void destroy(Id window);
    void flush();
    // Returns once the server has handled everything sent so far.
    void sync();

    // Returns once the running window manager manages a new window; openbox that has only just
    // announced itself still drops windows mapped in its first milliseconds.
    static bool waitUntilManaging(const std::string& display);

    // What the server says now.
    Id root() const;
    Id parentOf(Id window);
    std::optional<std::int32_t> wmState(Id window);
    bool isMapped(Id window);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace testsupport
