// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "tests/system/desktop_session.h"

#include "platform/wayland/wlr_window_list.h"
#include "tests/support/walk.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace systemtest {

// Builds an isolated desktop for a test and drives the program on it through command-line tools.
// The constructors bring up the display, then the sound server and recorder, then a copy of the
// executable. env() gathers the addresses of those servers, and the program, the other clients and
// most of the tools are run with what it returns at that moment. What the tests learn comes back
// as tool output, parsed here into window ids, states and titles. Mapping, activation and sound
// happen asynchronously, so the wait methods poll until a sign appears or time runs out.
std::string programBinary()
{
    return TAMBLE_BINARY;
}

DesktopSession::DesktopSession(Sound sound)
    : m_xvfb(std::make_unique<testsupport::XvfbServer>())
    , m_display(m_xvfb->display())
{
    // Started in the body because it needs m_display, which the initializer list takes from the
    // running X server.
    m_wm = std::make_unique<testsupport::WindowManager>(display());
    startSound(sound);
}

// The display name is read from m_compositor, since the parameter has been moved from by then.
// m_xvfb and m_wm stay null here, so xServer() must not be called on such a session.
DesktopSession::DesktopSession(std::unique_ptr<testsupport::Compositor> compositor, Sound sound)
    : m_compositor(std::move(compositor))
    , m_display(m_compositor->xDisplay())
{
    startSound(sound);
}

void DesktopSession::startSound(Sound sound)
{
    if (sound != Sound::None) {
        m_pulse = std::make_unique<testsupport::PulseServer>(sound == Sound::RecordedOnPipeWire
                                                                 ? testsupport::PulseServer::Kind::PipeWire
                                                                 : testsupport::PulseServer::Kind::PulseAudio);
        m_recorder = std::make_unique<testsupport::SinkRecorder>(*m_pulse, m_dir.file("alarm.wav"));
    }
    // The settings file lives beside the executable, so each session runs a copy of its own.
    std::filesystem::copy_file(programBinary(), m_programDir.file("tamble95"));
    m_executable = m_programDir.file("tamble95");
}

DesktopSession::~DesktopSession()
{
    // Clients go before the servers they talk to. What is not reset here follows in reverse order
    // of declaration: the sound server, the compositor or window manager, the X server, and last
    // the two temporary folders.
    m_taskbarList.reset();
    m_program.reset();
    m_windows.clear();
    m_nativeWindows.clear();
    m_recorder.reset();
    m_trayHost.reset();
    m_bus.reset();
}

std::map<std::string, std::string> DesktopSession::env() const
{
    // The two fallbacks differ in form because PULSE_SERVER takes "unix:" and a path, while a
    // D-Bus address needs "unix:path=". In a Wayland session the compositor's values are laid over
    // these, so a bus address of its own wins.
    std::map<std::string, std::string> env{
        {"DISPLAY", display()},
        {"PULSE_SERVER", m_pulse ? m_pulse->server() : "unix:" + m_dir.file("no-sound-server")},
        {"HOME", m_dir.path()},
        {"XDG_RUNTIME_DIR", m_dir.path()},
        {"DBUS_SESSION_BUS_ADDRESS", m_bus ? m_bus->address() : "unix:path=" + m_dir.file("no-session-bus")}};
    if (m_compositor) {
        // The program picks its own Qt platform and window source in a Wayland session.
        for (const auto& [name, value] : m_compositor->clientEnv())
            env[name] = value;
    } else {
        env["QT_QPA_PLATFORM"] = "xcb";
    }
    return env;
}

testsupport::WaylandTestWindow& DesktopSession::openNativeWindow(const std::string& title)
{
    // Works only in a session built on a compositor. The vector holds pointers, so references
    // returned earlier stay valid when it grows; m_windows relies on the same.
    m_nativeWindows.push_back(std::make_unique<testsupport::WaylandTestWindow>(*m_compositor, title));
    return *m_nativeWindows.back();
}

std::string DesktopSession::x(const std::vector<std::string>& argv, int* exitCode) const
{
    return testsupport::runCommand(argv, exitCode, env());
}

void DesktopSession::startSessionBus()
{
    // Does nothing when a bus is already there. A process gets its environment when it starts, so
    // a program started before this call keeps the address that nobody serves.
    if (!m_bus && !(m_compositor && m_compositor->clientEnv().count("DBUS_SESSION_BUS_ADDRESS")))
        m_bus = std::make_unique<testsupport::SessionBus>();
}

testsupport::TrayHost& DesktopSession::startTrayHost(testsupport::TrayHost::Host host)
{
    startSessionBus();
    m_trayHost = std::make_unique<testsupport::TrayHost>(env().at("DBUS_SESSION_BUS_ADDRESS"), host);
    return *m_trayHost;
}

void DesktopSession::writeSettings(const std::string& text) const
{
    // Replaces the whole file. The temporary stream is closed at the end of the statement, so a
    // program started next finds the text complete.
    std::ofstream(settingsFile(), std::ios::binary) << text;
}

testsupport::Process& DesktopSession::startProgram(const std::map<std::string, std::string>& extraEnv,
                                                   const std::vector<std::string>& args)
{
    auto environment = env();
    // Applied last, so a test can override any value of the session, the display included.
    for (const auto& [name, value] : extraEnv)
        environment[name] = value;
    std::vector<std::string> argv{m_executable};
    argv.insert(argv.end(), args.begin(), args.end());
    m_program = std::make_unique<testsupport::Process>(argv, environment, m_dir.file("program.log"));
    return *m_program;
}

std::string DesktopSession::log() const
{
    std::ifstream in(m_dir.file("program.log"));
    std::ostringstream s;
    // A missing or empty log gives an empty string, so this can be called in a failure message at
    // any time.
    s << in.rdbuf();
    return s.str();
}

testsupport::Process& DesktopSession::openWindow(const std::string& title)
{
    m_windows.push_back(std::make_unique<testsupport::Process>(
        std::vector<std::string>{"xmessage", "-title", title, "-geometry", "+400+300", "window of " + title},
        env()));
    return *m_windows.back();
}

testsupport::Process& DesktopSession::openClient(const std::vector<std::string>& argv,
                                                 const std::map<std::string, std::string>& extraEnv)
{
    auto environment = env();
    for (const auto& [name, value] : extraEnv)
        environment[name] = value;
    m_windows.push_back(std::make_unique<testsupport::Process>(argv, environment));
    return *m_windows.back();
}

std::string DesktopSession::propertyType(unsigned long window, const std::string& property) const
{
    // xprop prints "NAME(TYPE) = value", or "NAME:  not found."
    const std::string out = x({"xprop", "-id", std::to_string(window), property});
    if (!out.starts_with(property + "("))
        return {};
    const auto close = out.find(')');
    // For WM_NAME and "WM_NAME(COMPOUND_TEXT) = ..." the name has 7 characters and the bracket
    // closes at 21, so 13 characters are taken from position 8: "COMPOUND_TEXT".
    return close == std::string::npos ? std::string() : out.substr(property.size() + 1, close - property.size() - 1);
}

unsigned long DesktopSession::findWindow(const std::string& title) const
{
    int code = 0;
    // xdotool matches a regular expression; anchor it and quote what it holds.
    std::string pattern = "^";
    for (char c : title) {
        // The title "A+B (1)" becomes the pattern "^A\+B \(1\)$", which matches that title and no
        // longer one.
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    pattern += '$';
    // xdotool decodes titles stored as compound text into its locale's encoding.
    auto environment = env();
    environment["LC_ALL"] = "C.UTF-8";
    std::string out = testsupport::runCommand({"xdotool", "search", "--name", pattern}, &code, environment);
    // xdotool prints one decimal id per line, and strtoul stops at the first line's end, which
    // leaves the first match.
    return code == 0 ? std::strtoul(out.c_str(), nullptr, 10) : 0;
}

unsigned long DesktopSession::waitForWindow(const std::string& title, int milliseconds) const
{
    unsigned long id = 0;
    // The id is kept from the poll that found it, so no second search can give another answer.
    // After a timeout it is 0.
    testsupport::waitFor([&] { return (id = findWindow(title)) != 0; }, std::chrono::milliseconds(milliseconds),
                         std::chrono::milliseconds(20));
    return id;
}

unsigned long DesktopSession::activeWindow() const
{
    // xprop, unlike xdotool, says nothing on stderr while the manager has named no window yet:
    // "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x400026", or "_NET_ACTIVE_WINDOW:  not found."
    const std::string out = x({"xprop", "-root", "_NET_ACTIVE_WINDOW"});
    const auto at = out.find("# ");
    // The id is hexadecimal here but decimal in findWindow(): 0x400026 is read as 4194342, so the
    // two can be compared as numbers.
    return at == std::string::npos ? 0 : std::strtoul(out.c_str() + at + 2, nullptr, 16);
}

std::string DesktopSession::wmState(unsigned long window) const
{
    std::string out = x({"xprop", "-id", std::to_string(window), "WM_STATE"});
    const std::string tag = "window state: ";
    const auto at = out.find(tag);
    if (at == std::string::npos)
        return {};
    const auto end = out.find('\n', at);
    // "window state: Iconic" gives "Iconic". Without a line end, end is npos and substr() takes
    // all that is left.
    return out.substr(at + tag.size(), end - at - tag.size());
}

void DesktopSession::keys(const std::vector<std::string>& keys) const
{
    // Each element is one chord, sent in order: {"alt+f", "o"} opens a menu and then picks from
    // it. The 60 ms delay gives the program time to react between keys.
    std::vector<std::string> argv{"xdotool", "key", "--delay", "60"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    x(argv);
}

void DesktopSession::activate(unsigned long window) const
{
    const std::string id = std::to_string(window);
    if (!waitManaged(window))
        throw std::runtime_error("the manager never took window " + id + " on (WM_STATE \"" + wmState(window) +
                                 "\"), so it cannot be activated");
    // The manager's answer is _NET_ACTIVE_WINDOW naming the window; xdotool's --sync is not used,
    // as it gives up at once while the manager has named no window at all yet.
    x({"xdotool", "windowactivate", id});
    // This wait has 30 s of its own, on top of those that waitManaged() may have used.
    if (!testsupport::waitFor([&] { return activeWindow() == window; }, std::chrono::seconds(30),
                              std::chrono::milliseconds(20)))
        throw std::runtime_error("the manager did not activate window " + id + ": it names " +
                                 std::to_string(activeWindow()) + " the active one");
}

void DesktopSession::screenshot(const std::string& pngPath, unsigned long window) const
{
    x({"import", "-window", window ? std::to_string(window) : std::string("root"), pngPath});
}

bool DesktopSession::waitManaged(unsigned long window) const
{
    // Both waits share this one deadline: if WM_STATE takes 12 s to appear, the taskbar listing
    // has at most 18 s left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    if (!testsupport::waitFor([&] { return !wmState(window).empty(); }, left(), std::chrono::milliseconds(20)))
        return false;
    if (!m_compositor)
        return true;
    auto environment = env();
    environment["LC_ALL"] = "C.UTF-8";
    // The taskbar list is searched by title, not by X id, so the title links the two. The line end
    // that xdotool adds is cut off, as the comparison is exact.
    std::string title = testsupport::runCommand({"xdotool", "getwindowname", std::to_string(window)}, nullptr,
                                                environment);
    title = title.substr(0, title.find('\n'));
    return testsupport::waitFor([&] { return listedToTaskbars(title); }, left(), std::chrono::milliseconds(20));
}

bool DesktopSession::listedToTaskbars(const std::string& title) const
{
    // The flag tells "not tried yet" from "tried, and the compositor offers none", so repeated
    // polls do not connect again after a null result.
    if (!m_taskbarListOpened) {
        m_taskbarList = platform::WlrWindowList::open(
            std::make_unique<platform::WaylandConnection>(m_compositor->waylandSocket()));
        m_taskbarListOpened = true;
    }
    if (!m_taskbarList)
        return true;
    bool listed = false;
    testsupport::walkWindows(*m_taskbarList,
                             [&](platform::HWND, const std::string& text, bool) { listed = listed || text == title; });
    return listed;
}

bool DesktopSession::waitAlarmStream() const
{
    return testsupport::waitFor(
        [&] {
            // pactl prints a line for each playing stream and nothing when there is none. The
            // session must have a sound server, as m_pulse is dereferenced.
            return !testsupport::runCommand({"pactl", "list", "short", "sink-inputs"}, nullptr,
                                            {{"PULSE_SERVER", m_pulse->server()}})
                        .empty();
        },
        std::chrono::seconds(5), std::chrono::milliseconds(5));
}

void DesktopSession::restartSoundServer()
{
    // The recorder is attached to the old server, so it goes first. The new one writes to another
    // file, which keeps the earlier recording, and stopRecording() then returns the new path.
    m_recorder.reset();
    m_pulse->restart();
    m_recorder = std::make_unique<testsupport::SinkRecorder>(*m_pulse, m_dir.file("alarm-after-restart.wav"));
}

std::string DesktopSession::stopRecording()
{
    // Recording ends before the path is handed out, so the caller does not measure a file that is
    // still being written.
    m_recorder->stop();
    return m_recorder->path();
}

} // namespace systemtest
