// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "tests/support/kwin_server.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace testsupport {
namespace {

// A fixed name does not clash between servers, because each has a runtime folder of its own.
constexpr const char* kSocketName = "kwin-wayland";
// Used both for XDG_MENU_PREFIX and for the name of the menu file, which have to agree for the
// menu to be found.
constexpr const char* kMenuPrefix = "plasma-";

// The name is passed as $0 and not pasted into the script, so the shell does not parse it. The
// newline that command -v prints is trimmed, as the result is used as a path; a command that is
// not found gives an empty string.
std::string findOnPath(const std::string& name)
{
    std::string path = runCommand({"sh", "-c", "command -v \"$0\"", name});
    while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
        path.pop_back();
    return path;
}

// Debian's kwin_wayland carries the file capability cap_sys_resource. Where our bounding set
// lacks it (a container), exec fails with EPERM; a plain copy has no capability and runs.
bool execNeedsCopy(const std::string& binary)
{
    // With a size of 0, getxattr only reports the attribute's length. No attribute, or an error,
    // gives 0 or less, and the binary is then run where it is.
    if (::getxattr(binary.c_str(), "security.capability", nullptr, 0) <= 0)
        return false;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapBnd:", 0) == 0) {
            // The value is a hexadecimal mask with one bit per capability. 000001ffffffffff has
            // bit 24 set, so no copy is needed; 00000000a80425fb has it clear, so one is.
            const unsigned long long bounding = std::stoull(line.substr(7), nullptr, 16);
            constexpr int kCapSysResource = 24;
            return (bounding & (1ULL << kCapSysResource)) == 0;
        }
    }
    // With no CapBnd line to go by, a copy is the choice that runs either way.
    return true;
}

} // namespace

KWinServer::KWinServer()
    : KWinServer(Options{})
{
}

KWinServer::KWinServer(Options options)
    : KWinServer(std::move(options), {})
{
}

// Everything KWin reads at start, the launchers and the menu, is written before the process is
// made. The constructor returns only once KWin is ready and the session's environment has been
// read; otherwise it throws.
KWinServer::KWinServer(Options options, const std::vector<std::string>& launchers)
{
    const std::string reason = unavailableReason();
    if (!reason.empty())
        throw std::runtime_error(reason);

    m_home = m_dir.file("home");
    m_runtime = m_dir.file("runtime");
    std::filesystem::create_directories(m_home + "/.local/share/applications");
    std::filesystem::create_directories(m_home + "/.config");
    std::filesystem::create_directories(m_home + "/.cache");
    ::mkdir(m_runtime.c_str(), 0700);
    for (std::size_t i = 0; i < options.trusted.size(); ++i)
        writeLauncher(options.trusted[i], static_cast<int>(i));
    // copy_file throws if the target exists, so no two launchers may share a file name, nor may
    // one be called tamble-test-0.desktop when there is a trusted program.
    for (const std::string& launcher : launchers)
        std::filesystem::copy_file(launcher, m_home + "/.local/share/applications/" +
                                                 std::filesystem::path(launcher).filename().string());
    writeApplicationMenu();

    std::string binary = findOnPath("kwin_wayland");
    if (execNeedsCopy(binary)) {
        const std::string copy = m_dir.file("kwin_wayland");
        std::filesystem::copy_file(binary, copy);
        binary = copy;
    }

    // KWin starts this once its Wayland socket and XWayland are up: the environment it hands
    // its clients is how we learn the X display, and the file appearing means KWin is ready.
    const std::string envFile = m_dir.file("session.env");
    // env writes to a .tmp file that is then renamed, so the wait below, which looks only for the
    // final name, cannot see a file that is half written.
    const std::string ready = m_dir.file("ready.sh");
    {
        // The block closes the script before KWin runs it; Linux refuses to execute a file that is
        // still open for writing.
        std::ofstream script(ready);
        script << "#!/bin/sh\nenv > '" << envFile << ".tmp' && mv '" << envFile << ".tmp' '" << envFile << "'\n";
    }
    ::chmod(ready.c_str(), 0755);

    // The -u options take away the displays, the bus and the Qt platform of whoever runs the
    // tests. dbus-run-session then starts a fresh bus that lasts as long as KWin does. The script
    // must come last, since KWin takes it as the program to start in the session.
    std::vector<std::string> argv{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "WAYLAND_SOCKET", "-u",
                                  "QT_QPA_PLATFORM", "-u", "DBUS_SESSION_BUS_ADDRESS", "dbus-run-session", "--",
                                  binary, "--virtual", "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities",
                                  "--socket", kSocketName, "--width", std::to_string(options.width), "--height",
                                  std::to_string(options.height)};
    if (options.xwayland)
        argv.push_back("--xwayland");
    argv.push_back(ready);
    m_process = std::make_unique<Process>(argv,
                                          std::map<std::string, std::string>{
                                              {"HOME", m_home},
                                              {"XDG_RUNTIME_DIR", m_runtime},
                                              {"XDG_CONFIG_HOME", m_home + "/.config"},
                                              {"XDG_DATA_HOME", m_home + "/.local/share"},
                                              {"XDG_CACHE_HOME", m_home + "/.cache"},
                                              {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"},
                                              {"XDG_CONFIG_DIRS", "/etc/xdg"},
                                              // What startplasma sets: KF6 reads plasma-applications.menu.
                                              {"XDG_MENU_PREFIX", kMenuPrefix},
                                              // QPainter: no GPU is needed.
                                              {"KWIN_COMPOSE", "Q"},
                                          },
                                          m_dir.file("kwin.log"));
    // The wait also ends when KWin exits, so that a failed start is reported at once and not after
    // a minute. That is why the file is checked again below.
    const bool started = waitFor([&] { return std::filesystem::exists(envFile) || !m_process->running(); },
                                 std::chrono::seconds(60), std::chrono::milliseconds(20));
    if (!started || !std::filesystem::exists(envFile)) {
        m_process->stop();
        throw std::runtime_error("kwin_wayland did not start: " + log());
    }
    m_socket = m_runtime + "/" + kSocketName;

    std::istringstream lines(readFile(envFile));
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first '=', because values may hold more of them:
        // DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/x keeps unix:path=/tmp/x whole. Lines without
        // one, such as the rest of a value with line breaks, are passed over.
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if ((name == "DISPLAY" || name == "XAUTHORITY" || name == "DBUS_SESSION_BUS_ADDRESS") && !value.empty())
            m_sessionEnv[name] = value;
    }
    if (options.xwayland) {
        auto display = m_sessionEnv.find("DISPLAY");
        if (display == m_sessionEnv.end()) {
            m_process->stop();
            throw std::runtime_error("kwin_wayland started without XWayland: " + log());
        }
        m_xDisplay = display->second;
    } else {
        // Without XWayland, any display in the environment is not this KWin's, and clientEnv must
        // not hand it on to clients.
        m_sessionEnv.erase("DISPLAY");
        m_sessionEnv.erase("XAUTHORITY");
    }
}

KWinServer::~KWinServer()
{
    if (m_process)
        m_process->stop();
}

// KWin offers its window management protocol only to programs whose launcher asks for it by the
// X-KDE-Wayland-Interfaces key, and it finds the launcher by the path in Exec. The index keeps the
// file names of several trusted programs apart.
void KWinServer::writeLauncher(const std::string& executable, int index) const
{
    std::ofstream out(m_home + "/.local/share/applications/tamble-test-" + std::to_string(index) + ".desktop");
    out << "[Desktop Entry]\nType=Application\nName=Trusted test program " << index << "\nExec=" << executable
        << "\nX-KDE-Wayland-Interfaces=org_kde_plasma_window_management\n";
}

void KWinServer::writeApplicationMenu() const
{
    // KWin 6 finds a program's launcher only in KF6's application index, which lists just what
    // the XDG application menu takes in. A Plasma session has plasma-workspace's menu; where that
    // is not installed, a menu that takes in every launcher stands in for it.
    const std::string name = std::string(kMenuPrefix) + "applications.menu";
    if (std::filesystem::exists("/etc/xdg/menus/" + name))
        return;
    std::filesystem::create_directories(m_home + "/.config/menus");
    // XDG_CONFIG_HOME points to this .config folder, and its menus folder is searched along with
    // those under XDG_CONFIG_DIRS.
    std::ofstream out(m_home + "/.config/menus/" + name);
    out << "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
           "<Menu>\n  <Name>Applications</Name>\n  <DefaultAppDirs/>\n  <DefaultDirectoryDirs/>\n"
           "  <Include><All/></Include>\n</Menu>\n";
}

// Starts from what KWin gave its own client, so that programs share its bus, X display and cookie.
// WAYLAND_DISPLAY is a full path, which libwayland takes as it is, without looking in
// XDG_RUNTIME_DIR.
std::map<std::string, std::string> KWinServer::clientEnv() const
{
    std::map<std::string, std::string> env = m_sessionEnv;
    env["WAYLAND_DISPLAY"] = m_socket;
    env["XDG_RUNTIME_DIR"] = m_runtime;
    env["XDG_SESSION_TYPE"] = "wayland";
    env["XDG_CURRENT_DESKTOP"] = "KDE";
    return env;
}

std::string KWinServer::log() const
{
    return readFile(m_dir.file("kwin.log"));
}

// Names the first missing command and returns an empty string when both are there, which the
// constructor takes as leave to go on.
std::string KWinServer::unavailableReason()
{
    for (const char* command : {"kwin_wayland", "dbus-run-session"}) {
        if (!commandExists(command))
            return std::string(command) + " is not installed (see scripts/packages.sh)";
    }
    return {};
}

std::string KWinServer::selfExecutable()
{
    // The namespace has to be spelled out: the member hides the free function of the same name,
    // and a bare call would call itself without end.
    return testsupport::selfExecutable();
}

} // namespace testsupport
