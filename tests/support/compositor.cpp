// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "tests/support/compositor.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pwd.h>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace {

using namespace std::chrono_literals;

bool xDisplayAnswers(const std::string& display)
{
    int code = 0;
    runCommand({"xdpyinfo", "-display", display}, &code);
    return code == 0;
}

// True once a window manager has named its check window on the display's root (EWMH).
bool xWindowManagerRuns(const std::string& display)
{
    int code = 0;
    const std::string out = runCommand({"xprop", "-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"}, &code);
    return code == 0 && out.find("window id") != std::string::npos;
}

// The first "wayland-*" socket (not its lock) that the compositor made in its runtime folder.
std::string findWaylandSocket(const std::string& runtime)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(runtime, ec)) {
        const std::string name = entry.path().filename();
        if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos && entry.is_socket(ec))
            return entry.path();
    }
    return {};
}

std::string makeRuntime(const TempDir& dir, const Unprivileged& user)
{
    const std::string runtime = dir.file("runtime");
    std::filesystem::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    user.give(dir.path());
    user.give(runtime);
    return runtime;
}

// Clients run as ourselves and want a runtime folder of their own user.
std::string makeClientRuntime(const TempDir& dir)
{
    const std::string runtime = dir.file("client-runtime");
    std::filesystem::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    return runtime;
}

// A wlroots compositor on the headless back end with the pixman renderer, in a clean
// environment, as the given user; returns once its socket (into socket) accepts clients. Its
// output goes to DIR/<program>.log.
std::unique_ptr<Process> startHeadlessWlroots(const std::vector<std::string>& command, const TempDir& dir,
                                              const std::string& runtime, const Unprivileged& user, std::string& socket)
{
    std::vector<std::string> argv{"env", "-i", "PATH=/usr/bin:/bin", "HOME=" + dir.path(), "XDG_RUNTIME_DIR=" + runtime,
                                  "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"};
    argv.insert(argv.end(), command.begin(), command.end());
    const std::string log = dir.file(command.front() + ".log");
    auto process = std::make_unique<Process>(user.wrap(argv), std::map<std::string, std::string>{}, log);
    const bool up = waitFor([&] { return !(socket = findWaylandSocket(runtime)).empty() && socketAccepts(socket); },
                            15s, 20ms);
    if (!up)
        throw std::runtime_error(command.front() + " did not start: " + readFile(log));
    return process;
}

} // namespace

std::vector<std::string> Unprivileged::wrap(std::vector<std::string> argv) const
{
    if (!needed)
        return argv;
    std::vector<std::string> out{"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                                 "--clear-groups", "--"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

void Unprivileged::give(const std::string& path) const
{
    if (needed && ::chown(path.c_str(), uid, gid) != 0)
        throw std::runtime_error("cannot hand " + path + " to the unprivileged user: " + std::strerror(errno));
}

Unprivileged unprivilegedUser()
{
    Unprivileged user;
    if (::geteuid() != 0)
        return user;
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        throw std::runtime_error("running as root, and there is no user \"nobody\" to run the compositor as");
    user.needed = true;
    user.uid = nobody->pw_uid;
    user.gid = nobody->pw_gid;
    return user;
}

CompositorProcess::~CompositorProcess()
{
    // A constructor that threw has no process to stop.
    if (m_process)
        m_process->stop();
}

SwayServer::SwayServer(XWayland xwayland, const std::string& size)
{
    const Unprivileged user = unprivilegedUser();
    m_runtime = makeRuntime(m_dir, user);
    m_clientRuntime = makeClientRuntime(m_dir);
    const std::string displayFile = m_dir.file("xdisplay");
    {
        std::ofstream config(m_dir.file("config"));
        config << "output HEADLESS-1 resolution " << size << "\n";
        if (xwayland == XWayland::On) {
            // Started at once rather than at its first client, and its display written down.
            config << "xwayland force\n";
            config << "exec sh -c 'echo \"$DISPLAY\" > " << displayFile << "'\n";
        } else {
            config << "xwayland disable\n";
        }
        // New windows stay where sway puts them; nothing else is configured.
        config << "focus_on_window_activation none\n";
    }
    user.give(m_dir.file("config"));
    // sway refuses to run as root; as the unprivileged user it reads its config and writes its
    // sockets in folders handed to that user.
    m_process = startHeadlessWlroots({"sway", "--config", m_dir.file("config")}, m_dir, m_runtime, user, m_socket);
    waitFor([&] {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_runtime, ec)) {
            if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0)
                m_ipcSocket = entry.path();
        }
        return !m_ipcSocket.empty();
    }, 5s, 20ms);

    if (xwayland == XWayland::On) {
        const bool xReady = waitFor(
            [&] {
                std::string text = readFile(displayFile);
                text = text.substr(0, text.find('\n'));
                if (text.empty())
                    return false;
                m_xDisplay = text;
                return true;
            },
            15s, 20ms);
        if (!xReady)
            throw std::runtime_error("sway started no XWayland: " + readFile(m_dir.file("sway.log")));
        // XWayland admits only its own user; let ours in too, on this private server alone.
        const std::map<std::string, std::string> xEnv{{"DISPLAY", m_xDisplay}};
        if (user.needed) {
            const bool admitted = waitFor(
                [&] {
                    int code = 0;
                    runCommand(user.wrap({"xhost", "+si:localuser:root"}), &code, xEnv);
                    return code == 0;
                },
                10s, 50ms);
            if (!admitted)
                throw std::runtime_error("sway's XWayland does not let root in: " + readFile(m_dir.file("sway.log")));
        }
        if (!waitFor([&] { return xDisplayAnswers(m_xDisplay); }, 10s, 20ms))
            throw std::runtime_error("sway's XWayland does not answer on " + m_xDisplay);
        // XWayland answers its clients a little before sway's window manager has taken over its
        // root window, and a client that maps a window in between may be missed. The manager
        // names its check window on the root last, once it handles every new window.
        if (!waitFor([&] { return xWindowManagerRuns(m_xDisplay); }, 10s, 20ms))
            throw std::runtime_error("sway's window manager did not take over XWayland " + m_xDisplay + ": " +
                                     readFile(m_dir.file("sway.log")));
    }
}

std::map<std::string, std::string> SwayServer::clientEnv() const
{
    std::map<std::string, std::string> env{{"WAYLAND_DISPLAY", m_socket},
                                           {"XDG_RUNTIME_DIR", m_clientRuntime},
                                           {"XDG_SESSION_TYPE", "wayland"},
                                           {"XDG_CURRENT_DESKTOP", "sway"},
                                           {"SWAYSOCK", m_ipcSocket}};
    if (!m_xDisplay.empty())
        env["DISPLAY"] = m_xDisplay;
    return env;
}

std::string SwayServer::swaymsg(const std::vector<std::string>& args, int* exitCode) const
{
    std::vector<std::string> argv{"swaymsg", "-s", m_ipcSocket};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, exitCode, clientEnv());
}

LabwcServer::LabwcServer(XWayland xwayland)
{
    const Unprivileged user = unprivilegedUser();
    m_runtime = makeRuntime(m_dir, user);
    m_clientRuntime = makeClientRuntime(m_dir);
    // An empty configuration folder: labwc's defaults, as a new user has them. With XWayland, only
    // an autostart script that writes down the display which labwc gives the programs it starts.
    const std::string config = m_dir.file("labwc");
    const std::string displayFile = m_dir.file("xdisplay");
    std::filesystem::create_directory(config);
    if (xwayland == XWayland::On) {
        std::ofstream(config + "/autostart") << "echo \"$DISPLAY\" > " << displayFile << ".tmp && mv " << displayFile
                                              << ".tmp " << displayFile << "\n";
        user.give(config + "/autostart");
    }
    user.give(config);
    m_process = startHeadlessWlroots({"labwc", "--config-dir", config}, m_dir, m_runtime, user, m_socket);
    if (xwayland == XWayland::Off)
        return;
    if (!waitFor([&] { return !(m_xDisplay = readFile(displayFile)).empty(); }, 15s, 20ms))
        throw std::runtime_error("labwc started no XWayland: " + readFile(m_dir.file("labwc.log")));
    m_xDisplay = m_xDisplay.substr(0, m_xDisplay.find('\n'));
    if (m_xDisplay.empty())
        throw std::runtime_error("labwc gives its programs no DISPLAY: " + readFile(m_dir.file("labwc.log")));
    // XWayland admits only its own user; let ours in too, on this private server alone.
    const std::map<std::string, std::string> xEnv{{"DISPLAY", m_xDisplay}};
    const bool admitted = !user.needed || waitFor(
                                              [&] {
                                                  int code = 0;
                                                  runCommand(user.wrap({"xhost", "+si:localuser:root"}), &code, xEnv);
                                                  return code == 0;
                                              },
                                              10s, 50ms);
    if (!admitted || !waitFor([&] { return xDisplayAnswers(m_xDisplay); }, 10s, 20ms))
        throw std::runtime_error("labwc's XWayland does not answer on " + m_xDisplay);
    // As with sway: a window mapped before the window manager has taken over XWayland's root is
    // never managed, and it names its check window last.
    if (!waitFor([&] { return xWindowManagerRuns(m_xDisplay); }, 10s, 20ms))
        throw std::runtime_error("labwc's window manager did not take over XWayland " + m_xDisplay + ": " +
                                 readFile(m_dir.file("labwc.log")));
}

std::map<std::string, std::string> LabwcServer::clientEnv() const
{
    // What labwc gives the programs it starts.
    std::map<std::string, std::string> env{{"WAYLAND_DISPLAY", m_socket},
                                           {"XDG_RUNTIME_DIR", m_clientRuntime},
                                           {"XDG_SESSION_TYPE", "wayland"},
                                           {"XDG_CURRENT_DESKTOP", "labwc:wlroots"}};
    if (!m_xDisplay.empty())
        env["DISPLAY"] = m_xDisplay;
    return env;
}

WestonServer::WestonServer(bool xwayland)
{
    m_runtime = makeRuntime(m_dir, Unprivileged{});
    std::vector<std::string> argv{"weston", "--backend=headless-backend.so", "--socket=wayland-test", "--no-config",
                                  "--log=" + m_dir.file("weston.log")};
    if (xwayland)
        argv.push_back("--xwayland");
    m_process = std::make_unique<Process>(
        argv, std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", m_runtime}, {"HOME", m_dir.path()}},
        m_dir.file("weston.out"));
    m_socket = m_runtime + "/wayland-test";
    if (!waitFor([&] { return socketAccepts(m_socket); }, 15s, 20ms))
        throw std::runtime_error("weston did not start: " + readFile(m_dir.file("weston.log")));
    if (xwayland) {
        // weston starts XWayland at its first client and names the display in its log.
        const std::regex listening("xserver listening on display (:[0-9]+)");
        const bool named = waitFor(
            [&] {
                std::smatch m;
                const std::string log = readFile(m_dir.file("weston.log"));
                if (!std::regex_search(log, m, listening))
                    return false;
                m_xDisplay = m[1];
                return true;
            },
            15s, 20ms);
        if (!named || !waitFor([&] { return xDisplayAnswers(m_xDisplay); }, 15s, 50ms))
            throw std::runtime_error("weston's XWayland does not answer: " + readFile(m_dir.file("weston.log")));
    }
}

std::map<std::string, std::string> WestonServer::clientEnv() const
{
    std::map<std::string, std::string> env{{"WAYLAND_DISPLAY", m_socket},
                                           {"XDG_RUNTIME_DIR", m_runtime},
                                           {"XDG_SESSION_TYPE", "wayland"},
                                           {"XDG_CURRENT_DESKTOP", "weston"}};
    if (!m_xDisplay.empty())
        env["DISPLAY"] = m_xDisplay;
    return env;
}

WaylandTestWindow::WaylandTestWindow(const Compositor& compositor, const std::string& title, int count)
    : m_client({TAMBLE_WAYLAND_TEST_CLIENT, title, "--count", std::to_string(count)}, compositor.clientEnv())
{
    command({}); // waits for "ready"
}

WaylandTestWindow::~WaylandTestWindow() = default;

std::string WaylandTestWindow::command(const std::string& line)
{
    const std::string answer = m_client.ask(line);
    const std::string expected = line.empty() ? "ready" : "ok";
    if (answer != expected && !answer.starts_with(expected + " "))
        throw std::runtime_error("the Wayland test client answered \"" + answer + "\" to \"" + line + "\"");
    return answer.size() > expected.size() ? answer.substr(expected.size() + 1) : std::string();
}

void WaylandTestWindow::setTitle(const std::string& title)
{
    command("title " + title);
}

void WaylandTestWindow::flood(long times, const std::string& title)
{
    command("flood " + std::to_string(times) + " " + title);
}

void WaylandTestWindow::retitle(int index, const std::string& title)
{
    command("retitle " + std::to_string(index) + " " + title);
}

WaylandTestWindow::Opened WaylandTestWindow::open(const std::string& title)
{
    const std::string stamps = command("open " + title);
    Opened opened;
    const char* end = stamps.data() + stamps.size();
    const char* next = std::from_chars(stamps.data(), end, opened.created).ptr;
    if (next < end)
        std::from_chars(next + 1, end, opened.firstFrame);
    return opened;
}

void WaylandTestWindow::minimize()
{
    command("minimize");
}

void WaylandTestWindow::close()
{
    command("close");
}

pid_t WaylandTestWindow::pid() const
{
    return m_client.pid();
}

} // namespace testsupport
