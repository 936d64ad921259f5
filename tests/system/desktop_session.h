// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "tests/support/compositor.h"
#include "tests/support/process.h"
#include "tests/support/services.h"
#include "tests/support/session_bus.h"
#include "tests/support/tray_host.h"

#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class WlrWindowList;
}

namespace systemtest {

// One user's desktop: an X server with openbox, or a Wayland compositor given to it with
// its XWayland, a sound server whose output is recorded, and a private copy of the program
// in a folder of its own, where it keeps its settings file.
class DesktopSession {
public:
    // Recorded on PulseAudio or on PipeWire (with pipewire-pulse); without a sound server the
    // program is pointed at a socket that nobody serves.
    enum class Sound { Recorded, RecordedOnPipeWire, None };

    explicit DesktopSession(Sound sound = Sound::Recorded);
    // A Wayland session on this compositor, which must have been started with XWayland.
    explicit DesktopSession(std::unique_ptr<testsupport::Compositor> compositor, Sound sound = Sound::Recorded);
    ~DesktopSession();

    const std::string& display() const { return m_display; }
    testsupport::Compositor* compositor() { return m_compositor.get(); }
    // A native Wayland window with this title, shown when this returns.
    testsupport::WaylandTestWindow& openNativeWindow(const std::string& title);
    std::map<std::string, std::string> env() const;
    // Runs an X tool against this desktop and returns its output.
    std::string x(const std::vector<std::string>& argv, int* exitCode = nullptr) const;

    std::string programFolder() const { return m_programDir.path(); }
    // Starts this executable (an installed program) from now on instead of the session's copy.
    void useProgram(const std::string& executable) { m_executable = executable; }
    std::string settingsFile() const { return m_programDir.file("TAMBLE95.INI"); }
    void writeSettings(const std::string& text) const;

    // Starts the program, with the extra environment (a locale, say) and arguments; its output
    // goes to log().
    testsupport::Process& startProgram(const std::map<std::string, std::string>& extraEnv = {},
                                       const std::vector<std::string>& args = {});
    testsupport::Process& program() { return *m_program; }
    std::string log() const;

    // An ordinary application window with this title (xmessage), mapped at once.
    testsupport::Process& openWindow(const std::string& title);
    // Any X client on this desktop, with the extra environment; stopped with the session.
    testsupport::Process& openClient(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& extraEnv = {});
    // The type of a window's property as xprop names it ("COMPOUND_TEXT"), or empty when unset.
    std::string propertyType(unsigned long window, const std::string& property) const;
    // The id of the first window whose title is exactly this, or 0.
    unsigned long findWindow(const std::string& title) const;
    unsigned long waitForWindow(const std::string& title, int milliseconds = 10000) const;
    // The window that the manager names the active one (_NET_ACTIVE_WINDOW), or 0 for none.
    unsigned long activeWindow() const;
    // The client's WM_STATE as xprop prints it ("Normal", "Iconic", or empty).
    std::string wmState(unsigned long window) const;
    // Types keys with xdotool into whatever has the focus.
    void keys(const std::vector<std::string>& keys) const;
    // Asks the manager to activate the window once it has taken it on (waitManaged), and waits
    // until it names it the active one; throws std::runtime_error, saying which sign never came,
    // when either does not come within 30 s.
    void activate(unsigned long window) const;
    void screenshot(const std::string& pngPath, unsigned long window = 0) const;

    // True once the manager has taken the window on, as it must before it can be activated: it
    // has set the window's WM_STATE, and where the compositor lists its windows to taskbars
    // (sway, labwc), it lists this one. Their X11 manager sets WM_STATE as soon as the window
    // asks to be mapped, before the compositor has paired it with its Wayland surface and shown
    // it, and until then drops a request to activate it without a word. Waits 30 s at most.
    bool waitManaged(unsigned long window) const;
    // True once the sound server has a stream playing into its sink.
    bool waitAlarmStream() const;

    // Stops recording and returns the recording's path.
    std::string stopRecording();
    // Stops the sound server by its pid and starts it again on the same socket, as a user's
    // restarts; the recording starts anew on it.
    void restartSoundServer();

    // The session bus that the desktop's programs share: the compositor's own where it brings
    // one (KWin, GNOME Shell), else one that this starts. Without it the program is pointed at
    // a socket that nobody serves, so that no bus of the caller's reaches it.
    void startSessionBus();
    // A stand-in for a panel's tray on the session bus, started with the bus where need be.
    testsupport::TrayHost& startTrayHost(testsupport::TrayHost::Host host = testsupport::TrayHost::Host::Registered);
    testsupport::TrayHost& trayHost() { return *m_trayHost; }

    // The servers themselves, for tests that take them away.
    testsupport::XvfbServer& xServer() { return *m_xvfb; }
    testsupport::PulseServer& soundServer() { return *m_pulse; }

private:
    testsupport::TempDir m_dir;
    testsupport::TempDir m_programDir;
    std::unique_ptr<testsupport::XvfbServer> m_xvfb;
    std::unique_ptr<testsupport::WindowManager> m_wm;
    std::unique_ptr<testsupport::Compositor> m_compositor;
    std::string m_display;
    std::unique_ptr<testsupport::PulseServer> m_pulse;
    std::unique_ptr<testsupport::SinkRecorder> m_recorder;
    std::unique_ptr<testsupport::SessionBus> m_bus;
    std::unique_ptr<testsupport::TrayHost> m_trayHost;
    std::unique_ptr<testsupport::Process> m_program;
    std::string m_executable;
    std::vector<std::unique_ptr<testsupport::Process>> m_windows;
    std::vector<std::unique_ptr<testsupport::WaylandTestWindow>> m_nativeWindows;
    // The compositor's list of windows for taskbars, opened at the first need; null where it
    // offers none (KWin, GNOME Shell, weston) or there is no compositor.
    mutable std::unique_ptr<platform::WlrWindowList> m_taskbarList;
    mutable bool m_taskbarListOpened = false;

    void startSound(Sound sound);
    // Whether the compositor lists a window with exactly this title to taskbars; true where it
    // lists none.
    bool listedToTaskbars(const std::string& title) const;
};

// The built program, as CMake passes it to the tests.
std::string programBinary();

// How a test's name shows the session's sound server.
inline void PrintTo(DesktopSession::Sound sound, std::ostream* os)
{
    *os << (sound == DesktopSession::Sound::Recorded             ? "PulseAudio"
            : sound == DesktopSession::Sound::RecordedOnPipeWire ? "PipeWire"
                                                                 : "none");
}

} // namespace systemtest
