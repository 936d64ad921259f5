// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "tests/support/gnome_shell_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Several seconds on a busy 2-core machine, far more under a sanitizer build's load.
constexpr auto kStartTimeout = 90s;

// Makes the parent folders first, because ofstream does not create them. The temporary stream
// closes at the end of its statement, so the text is written out before a caller renames the file
// or changes its mode.
void writeFile(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// gdbus with its complaints (a name not yet there) kept out of the test's output.
std::string gdbus(std::vector<std::string> args, const std::string& bus, int* exitCode)
{
    // The word after the script becomes the shell's $0, so the caller's arguments arrive as "$@"
    // and reach gdbus word for word, quotes and spaces included. exec puts gdbus in the shell's
    // place, so the exit code is its own.
    args.insert(args.begin(), {"sh", "-c", "exec gdbus \"$@\" 2>/dev/null", "gdbus"});
    return runCommand(args, exitCode, {{"DBUS_SESSION_BUS_ADDRESS", bus}});
}

std::string uniqueDisplayName()
{
    // The pid keeps test processes that run side by side apart, and the counter keeps servers
    // within one process apart: process 4242 gets tamble-gnome-4242-0, then tamble-gnome-4242-1.
    static std::atomic<int> counter{0};
    return "tamble-gnome-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// The X display numbers whose lock files name this process: mutter takes two, the public one
// and one for its own services.
std::vector<int> xDisplaysOf(pid_t pid)
{
    std::vector<int> numbers;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/tmp", ec)) {
        const std::string name = entry.path().filename().string();
        // The shortest name that fits, ".X0-lock", has 8 characters; the length test also keeps
        // the substr calls below in range.
        if (name.size() < 8 || name.rfind(".X", 0) != 0 || name.substr(name.size() - 5) != "-lock")
            continue;
        // Drops the 2 characters before the number and the 5 after it: ".X12-lock" has 9
        // characters, which leaves 2, "12". The digit test that follows keeps stoi from being
        // given anything but a number.
        const std::string number = name.substr(2, name.size() - 7);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::istringstream lock(readFile(entry.path().string()));
        pid_t owner = -1;
        if (lock >> owner && owner == pid)
            numbers.push_back(std::stoi(number));
    }
    // A directory is read in no particular order, and startShell takes the first number as the
    // public display, so the lowest must come first.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

} // namespace

// Lays out the whole HOME, the settings and the launchers before the shell starts. The uuid is the
// last part of extensionDir, so that path must not end in a slash, which would make filename()
// empty.
GnomeShellServer::GnomeShellServer(Extension extension, const std::string& extensionDir,
                                   const std::string& launcherExec, const std::string& size,
                                   const Additions& additions)
    : m_runtime(m_dir.file("runtime"))
    , m_home(m_dir.file("home"))
    , m_displayName(uniqueDisplayName())
    , m_uuid(fs::path(extensionDir).filename().string())
    , m_dataDirs(additions.dataDirs)
{
    // The XDG base directory rules ask for a runtime folder that only its owner can enter, hence
    // the mode 0700.
    fs::create_directories(m_runtime);
    ::chmod(m_runtime.c_str(), 0700);

    // Copying and enabling are decided apart: Installed is copied but not listed as enabled,
    // SystemWide is listed but not copied, Enabled is both and Absent neither. For SystemWide the
    // shell has to find the extension through additions.dataDirs.
    if (extension == Extension::Enabled || extension == Extension::Installed) {
        const fs::path target = fs::path(m_home) / ".local/share/gnome-shell/extensions" / m_uuid;
        fs::create_directories(target.parent_path());
        fs::copy(extensionDir, target, fs::copy_options::recursive);
    }
    std::vector<std::string> enabled;
    if (extension == Extension::Enabled || extension == Extension::SystemWide)
        enabled.push_back(m_uuid);
    for (const std::string& dir : additions.extensionDirs) {
        const fs::path uuid = fs::path(dir).filename();
        fs::create_directories(fs::path(m_home) / ".local/share/gnome-shell/extensions");
        fs::copy(dir, fs::path(m_home) / ".local/share/gnome-shell/extensions" / uuid, fs::copy_options::recursive);
        enabled.push_back(uuid.string());
    }
    // The keyfile back end keeps the settings in HOME, without the dconf service; the shell scans
    // the enabled extensions only at start.
    std::string keyfile = "[org/gnome/shell]\n";
    // Two uuids a@x and b@x give enabled-extensions=['a@x', 'b@x']. With none, the key is left
    // out.
    if (!enabled.empty()) {
        keyfile += "enabled-extensions=[";
        for (std::size_t i = 0; i < enabled.size(); ++i)
            keyfile += (i ? ", '" : "'") + enabled[i] + "'";
        keyfile += "]\n";
    }
    keyfile += "welcome-dialog-last-shown-version='999'\n";
    writeFile(m_home + "/.config/glib-2.0/settings/keyfile", keyfile);
    fs::create_directories(applicationsFolder(Folder::DataHome));
    fs::create_directories(applicationsFolder(Folder::DataDirs));
    fs::create_directories(fs::path(linkedProgram()).parent_path());
    // m_extensionEnabled is still false and m_shell still empty here, so writeLauncher only writes
    // the file. Were they set earlier, it would wait for a log line that no shell is there to
    // print.
    if (!launcherExec.empty())
        writeLauncher(launcherExec);
    // The shell spawns an input method daemon that puts itself into a process group of its own,
    // out of reach of the stop; the tests type nothing.
    writeFile(m_dir.file("bin/ibus-daemon"), "#!/bin/sh\nexit 0\n");
    ::chmod(m_dir.file("bin/ibus-daemon").c_str(), 0755);

    // The bus is started here and not in startShell, so that its address outlives a restart of the
    // shell. The two members set after it are read by startShell and must have their values before
    // the call.
    m_bus = std::make_unique<SessionBus>();
    m_extensionEnabled = extension == Extension::Enabled || extension == Extension::SystemWide;
    m_size = size;
    startShell();
}

void GnomeShellServer::startShell()
{
    const char* path = ::getenv("PATH");
    // The order is our own data folder, then the added ones as given, then the system's: with
    // /opt/x added, the value is <dir>/data:/opt/x:/usr/local/share:/usr/share. Earlier folders
    // win where two hold a launcher of the same name.
    std::string dataDirs = m_dir.file("data");
    for (const std::string& dir : m_dataDirs)
        dataDirs += ":" + dir;
    const std::map<std::string, std::string> env{
        {"PATH", m_dir.file("bin") + ":" + (path ? path : "/usr/bin:/bin")},
        {"HOME", m_home},
        {"XDG_RUNTIME_DIR", m_runtime},
        {"XDG_CONFIG_HOME", m_home + "/.config"},
        {"XDG_DATA_HOME", m_home + "/.local/share"},
        {"XDG_DATA_DIRS", dataDirs + ":/usr/local/share:/usr/share"},
        {"XDG_CACHE_HOME", m_home + "/.cache"},
        {"DBUS_SESSION_BUS_ADDRESS", busAddress()},
        // Without a system bus the shell dies at start; the session bus stands in for it.
        {"DBUS_SYSTEM_BUS_ADDRESS", busAddress()},
        {"GSETTINGS_BACKEND", "keyfile"},
        {"GIO_USE_VFS", "local"},
        {"NO_AT_BRIDGE", "1"},
        {"LIBGL_ALWAYS_SOFTWARE", "1"},
        {"XDG_SESSION_TYPE", "wayland"},
        {"XDG_CURRENT_DESKTOP", "GNOME"},
    };
    m_shell = std::make_unique<Process>(
        std::vector<std::string>{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "gnome-shell", "--headless",
                                 "--wayland", "--virtual-monitor", m_size, "--wayland-display", m_displayName},
        env, m_dir.file("shell.log"));
    // Kept apart from m_shell because removeXFiles looks for the lock files by this pid after the
    // process has been stopped.
    m_shellPid = m_shell->pid();

    // The shell's D-Bus object comes after its user interface and the enabled extensions.
    const bool up = waitFor(
        [&] {
            // A shell that has died ends the wait at once instead of using up the whole timeout.
            // That makes the wait succeed, so running() is asked again below to tell the two
            // outcomes apart.
            if (!m_shell->running())
                return true;
            int code = 1;
            gdbus({"call", "--session", "--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell", "--method",
                   "org.freedesktop.DBus.Properties.Get", "org.gnome.Shell", "ShellVersion"},
                  busAddress(), &code);
            return code == 0;
        },
        kStartTimeout, 100ms);
    if (!up || !m_shell->running())
        throw std::runtime_error("GNOME Shell did not start:\n" + log());
    if (!fs::exists(waylandSocket()))
        throw std::runtime_error("GNOME Shell has no Wayland socket " + waylandSocket());

    // XWayland runs from the start in GNOME 43; its display is the first of the two it locked.
    waitFor([&] { return !xDisplaysOf(m_shellPid).empty(); }, 10s);
    // The result of the wait above is not used; the list is read afresh, and an empty one is what
    // counts as failure.
    const std::vector<int> displays = xDisplaysOf(m_shellPid);
    if (displays.empty())
        throw std::runtime_error("GNOME Shell started no XWayland");
    m_xDisplay = ":" + std::to_string(displays.front());
    m_xAuthority.clear();
    // The cookie's file name has a changing end, so it is found by its start. If there is none,
    // m_xAuthority stays empty and clientEnv leaves XAUTHORITY out.
    for (const auto& entry : fs::directory_iterator(m_runtime)) {
        if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0)
            m_xAuthority = entry.path().string();
    }
    if (m_extensionEnabled && !waitFor([&] { return hasBusName(kBusName); }, 10s, 50ms))
        throw std::runtime_error("The extension did not come up in GNOME Shell:\n" + log());
}

// The bus, HOME and the socket name are members that startShell only reads, so the new shell gets
// the same ones. The extension's state comes back from the keyfile, and m_extensionEnabled tells
// startShell whether to wait for its name.
void GnomeShellServer::restartShell()
{
    stop();
    startShell();
}

// The shell goes before the bus it is connected to. m_dir is declared first and so destroyed last,
// which keeps the folder in place until both processes are done with it.
GnomeShellServer::~GnomeShellServer()
{
    stop();
    m_bus->stop();
}

// The X files may go only once the shell has stopped, as until then its XWayland is still using
// them.
void GnomeShellServer::stop()
{
    m_shell->stop();
    removeXFiles();
}

// mutter leaves its X lock files and sockets behind, which name the shell's pid, and its
// XWayland cookie, which a shell started after it must not be mistaken for.
void GnomeShellServer::removeXFiles()
{
    std::error_code ec;
    // The list is complete before the first file is removed, which matters because the lock files
    // are what tie the numbers to the pid. Each socket goes before its lock: while the lock
    // stands, no other X server takes the number, so the socket cannot be a newer server's.
    for (int number : xDisplaysOf(m_shellPid)) {
        fs::remove("/tmp/.X11-unix/X" + std::to_string(number), ec);
        fs::remove("/tmp/.X" + std::to_string(number) + "-lock", ec);
    }
    for (const auto& entry : fs::directory_iterator(m_runtime, ec)) {
        if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0)
            fs::remove(entry.path(), ec);
    }
    m_xAuthority.clear();
}

std::map<std::string, std::string> GnomeShellServer::clientEnv() const
{
    std::map<std::string, std::string> env{
        {"WAYLAND_DISPLAY", waylandSocket()},
        {"DISPLAY", m_xDisplay},
        {"XDG_RUNTIME_DIR", m_runtime},
        {"DBUS_SESSION_BUS_ADDRESS", busAddress()},
        {"XDG_CURRENT_DESKTOP", "GNOME"},
        {"XDG_SESSION_TYPE", "wayland"},
    };
    if (!m_xAuthority.empty())
        env["XAUTHORITY"] = m_xAuthority;
    return env;
}

// The DataDirs folder is the same "data" folder that startShell puts first in XDG_DATA_DIRS; the
// two must stay in step.
std::string GnomeShellServer::applicationsFolder(Folder folder) const
{
    return (folder == Folder::DataHome ? m_home + "/.local/share" : m_dir.file("data")) + "/applications";
}

void GnomeShellServer::writeLauncher(const std::string& exec, Folder folder) const
{
    // Written aside and renamed into place, so the extension never reads half a launcher.
    const std::string path = applicationsFolder(folder) + "/org.tamble.Tamble.desktop";
    // The temporary file is in the same folder, so the rename stays within one file system and
    // replaces any old launcher in one step. Its name does not end in .desktop, so it does not
    // count as a launcher meanwhile.
    writeFile(path + ".new", "[Desktop Entry]\nType=Application\nName=Tamble\nExec=" + exec + "\n");
    fs::rename(path + ".new", path);
    // Without a running extension nobody would write the awaited line, and the wait would end in a
    // throw.
    if (m_extensionEnabled && m_shell)
        waitForLauncher(path, exec);
}

void GnomeShellServer::waitForLauncher(const std::string& launcher, const std::string& program) const
{
    const std::string prefix = "Tamble window list: ";
    const std::string wanted = prefix + "serves " + program + ", which " + launcher + " names";
    const bool read = waitFor(
        [&] {
            // Only the last line with the prefix counts. If the log says it serves /a and later
            // /b, a wait for /a goes on until a new line names /a again. The comparison covers
            // just the length of the wanted text, so more may follow it, while a line written only
            // in part does not match yet.
            const std::string text = log();
            const auto last = text.rfind(prefix);
            return last != std::string::npos && text.compare(last, wanted.size(), wanted) == 0;
        },
        10s, 20ms);
    if (!read)
        throw std::runtime_error("The extension did not take up the launcher " + launcher + ":\n" + log());
}

// gdbus prints the answer as (true,) or (false,). A failed call, such as one to a bus that is
// gone, counts as the name not being owned.
bool GnomeShellServer::hasBusName(const std::string& name) const
{
    int code = 1;
    const std::string out =
        gdbus({"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
               "--method", "org.freedesktop.DBus.NameHasOwner", name},
              busAddress(), &code);
    return code == 0 && out.find("true") != std::string::npos;
}

void GnomeShellServer::setExtensionEnabled(bool enabled)
{
    // The tool gets the shell's own bus, HOME and keyfile back end, so that it acts on this shell
    // and its settings and not on those of the user who runs the tests.
    int code = 1;
    const std::string out = runCommand({"gnome-extensions", enabled ? "enable" : "disable", m_uuid}, &code,
                                       {{"DBUS_SESSION_BUS_ADDRESS", busAddress()},
                                        {"HOME", m_home},
                                        {"XDG_CONFIG_HOME", m_home + "/.config"},
                                        {"XDG_DATA_HOME", m_home + "/.local/share"},
                                        {"GSETTINGS_BACKEND", "keyfile"}});
    if (code != 0)
        throw std::runtime_error("gnome-extensions " + std::string(enabled ? "enable" : "disable") + " failed: " + out);
    // Set as soon as the command has succeeded, before the wait, so that the member follows the
    // setting even if the wait throws. writeLauncher and startShell go by it.
    m_extensionEnabled = enabled;
    if (!waitFor([&] { return hasBusName(kBusName) == enabled; }, 20s, 20ms))
        throw std::runtime_error(std::string("The extension's name did not ") + (enabled ? "appear" : "go away") +
                                 ":\n" + log());
}

std::string GnomeShellServer::log() const
{
    return readFile(m_dir.file("shell.log"));
}

BusMonitor::BusMonitor(const GnomeShellServer& shell, const std::string& rule)
{
    m_monitor = std::make_unique<Process>(std::vector<std::string>{"dbus-monitor", "--address", shell.busAddress(), rule},
                                          std::map<std::string, std::string>{}, m_dir.file("monitor.log"));
    // The monitor is listening once it has told of its own name.
    if (!waitFor([&] { return text().find("NameAcquired") != std::string::npos; }, std::chrono::seconds(10)))
        throw std::runtime_error("dbus-monitor did not start");
}

std::string BusMonitor::text() const
{
    return readFile(m_dir.file("monitor.log"));
}

BusListener::BusListener(const GnomeShellServer& shell)
{
    m_listener = std::make_unique<Process>(std::vector<std::string>{"gjs", "-m", TAMBLE_BUS_LISTENER},
                                           std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS",
                                                                               shell.busAddress()}},
                                           m_dir.file("listener.log"));
    // The newlines on both sides make this match a whole line, so the word inside a window's title
    // in the GetWindows answer does not count. That answer is printed first, which supplies the
    // leading newline.
    if (!waitFor([&] { return text().find("\nlistening\n") != std::string::npos; }, std::chrono::seconds(10)))
        throw std::runtime_error("the bus listener did not start: " + text());
}

std::string BusListener::text() const
{
    return readFile(m_dir.file("listener.log"));
}

// dbus-monitor starts each message at the left edge with its type and indents the arguments.
// Matching at position 0 therefore counts messages: "method call time=..." adds one, while "method
// return" and argument lines add none.
int BusMonitor::methodCalls() const
{
    std::istringstream lines(text());
    int n = 0;
    for (std::string line; std::getline(lines, line);)
        n += line.rfind("method call ", 0) == 0 ? 1 : 0;
    return n;
}

} // namespace testsupport
