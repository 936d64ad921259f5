// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "tests/support/process.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// Headless Wayland compositors for the tests and benchmarks, started and stopped like the X
// server: each on a socket and runtime folder of its own, stopped by process (group) id.
namespace testsupport {

// What every headless compositor offers its clients.
class Compositor {
public:
    virtual ~Compositor() = default;

    // The compositor's Wayland socket as an absolute path, usable as WAYLAND_DISPLAY.
    virtual std::string waylandSocket() const = 0;
    // Its XWayland display (":N"), or empty when it was started without one.
    virtual std::string xDisplay() const = 0;
    // The environment for a client of this session: WAYLAND_DISPLAY, DISPLAY when there is one,
    // XDG_RUNTIME_DIR, and whatever else the desktop's own clients would see.
    virtual std::map<std::string, std::string> clientEnv() const = 0;
    virtual pid_t pid() const = 0;
    // Stops it now (by process or process group id), for tests of a compositor that goes away.
    virtual void stop() = 0;
};

// Services that refuse to run as root (sway) run as this unprivileged user when we are root.
struct Unprivileged {
    bool needed = false; // false: run as ourselves
    unsigned uid = 0;
    unsigned gid = 0;
    // argv prefixed with what runs it as that user.
    std::vector<std::string> wrap(std::vector<std::string> argv) const;
    // Hands a folder we made to that user, so that it may write there.
    void give(const std::string& path) const;
};
Unprivileged unprivilegedUser();

// A compositor that runs as a process of ours, on a socket in a runtime folder of its own.
class CompositorProcess : public Compositor {
public:
    ~CompositorProcess() override;

    std::string waylandSocket() const override { return m_socket; }
    pid_t pid() const override { return m_process->pid(); }
    void stop() override { m_process->stop(); }

protected:
    TempDir m_dir;
    std::string m_runtime;
    std::string m_socket;
    std::unique_ptr<Process> m_process;
};

// sway with the headless back end and the pixman renderer, optionally with XWayland.
class SwayServer final : public CompositorProcess {
public:
    enum class XWayland { Off, On };
    explicit SwayServer(XWayland xwayland = XWayland::On, const std::string& size = "1024x768");

    std::string xDisplay() const override { return m_xDisplay; }
    std::map<std::string, std::string> clientEnv() const override;
    // Runs swaymsg with these arguments against this sway and returns its output.
    std::string swaymsg(const std::vector<std::string>& args, int* exitCode = nullptr) const;

private:
    std::string m_clientRuntime;
    std::string m_xDisplay;
    std::string m_ipcSocket;
};

// labwc with the headless back end and the pixman renderer, in its default configuration,
// optionally with XWayland.
class LabwcServer final : public CompositorProcess {
public:
    enum class XWayland { Off, On };
    explicit LabwcServer(XWayland xwayland = XWayland::Off);

    std::string xDisplay() const override { return m_xDisplay; }
    std::map<std::string, std::string> clientEnv() const override;

private:
    std::string m_clientRuntime;
    std::string m_xDisplay;
};

// weston with its headless back end: a Wayland session that lists no windows to clients.
class WestonServer final : public CompositorProcess {
public:
    explicit WestonServer(bool xwayland = true);

    std::string xDisplay() const override { return m_xDisplay; }
    std::map<std::string, std::string> clientEnv() const override;

private:
    std::string m_xDisplay;
};

// A native Wayland window of our own test client (xdg-shell), driven over a pipe: each call
// returns once the client has done what it was told and the compositor has seen it.
class WaylandTestWindow {
public:
    // Opens a toplevel with this title on the compositor and returns once it is mapped; with a
    // count above 1, that many from one client, titled "TITLE 1" to "TITLE N".
    WaylandTestWindow(const Compositor& compositor, const std::string& title, int count = 1);
    ~WaylandTestWindow();
    WaylandTestWindow(const WaylandTestWindow&) = delete;
    WaylandTestWindow& operator=(const WaylandTestWindow&) = delete;

    void setTitle(const std::string& title);
    // Retitles the first toplevel this many times, as fast as the compositor takes it.
    void flood(long times, const std::string& title);
    // Retitles the toplevel of this index (0 is the first).
    void retitle(int index, const std::string& title);
    // When a toplevel that open() made went to the compositor, in CLOCK_MONOTONIC seconds.
    struct Opened {
        double created = 0;    // the toplevel with its title, before the compositor configured it
        double firstFrame = 0; // its first frame, which maps it
    };
    // Opens one more toplevel from the same client, mapped when this returns.
    Opened open(const std::string& title);
    // Asks the compositor to minimize the toplevel (xdg_toplevel.set_minimized).
    void minimize();
    // Destroys the toplevel; the client stays connected until the object goes.
    void close();
    pid_t pid() const;

private:
    // Sends the command and returns what the answer adds to "ok".
    std::string command(const std::string& line);
    PipedChild m_client;
};

} // namespace testsupport
