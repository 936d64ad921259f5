// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "tests/support/compositor.h"
#include "tests/support/process.h"
#include "tests/support/session_bus.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// GNOME Shell headless (mutter's virtual monitor, software rendering) with XWayland, on a
// session bus of its own and with a HOME of its own that holds Tamble's extension. The extension
// serves only the program that a launcher org.tamble.Tamble.desktop in the shell's applications folders names.
class GnomeShellServer final : public Compositor {
public:
    enum class Extension {
        Enabled,   // installed and enabled before the shell starts
        Installed, // installed but not enabled: setExtensionEnabled(true) turns it on later
        Absent,    // not installed at all
        SystemWide, // installed for every user (a package's, in extensionDir under XDG_DATA_DIRS), not
                    // copied into HOME, and enabled before the shell starts
    };
    // The shell's applications folders: the one in its XDG_DATA_HOME, and the one in the data
    // folder of its own that its XDG_DATA_DIRS names first, before the system's.
    enum class Folder { DataHome, DataDirs };

    // What a test adds to the shell before it starts.
    struct Additions {
        // Further extensions (their built folders, named after their uuids), copied into HOME and
        // enabled before the shell starts, whatever becomes of Tamble's.
        std::vector<std::string> extensionDirs;
        // Data folders that the shell's XDG_DATA_DIRS names after its own and before the system's, as
        // an installed package's /usr/share: the launchers in their applications/ are there from the start.
        std::vector<std::string> dataDirs;
    };

    // extensionDir: the built extension's folder (named after its uuid), copied into HOME.
    // launcherExec: the program that a launcher org.tamble.Tamble.desktop in the shell's XDG_DATA_HOME names
    // when the shell starts, by its absolute path (it need not exist before a caller comes); empty:
    // no launcher.
    GnomeShellServer(Extension extension, const std::string& extensionDir, const std::string& launcherExec = {},
                     const std::string& size = "1024x768", const Additions& additions = {});
    ~GnomeShellServer() override;
    GnomeShellServer(const GnomeShellServer&) = delete;
    GnomeShellServer& operator=(const GnomeShellServer&) = delete;

    std::string waylandSocket() const override { return m_runtime + "/" + m_displayName; }
    std::string xDisplay() const override { return m_xDisplay; }
    std::map<std::string, std::string> clientEnv() const override;
    pid_t pid() const override { return m_shell->pid(); }
    // The session bus daemon's, for benchmarks that weigh what the bus itself costs.
    pid_t busPid() const { return m_bus->pid(); }
    void stop() override;

    // The session bus that the shell, its extension and the session's programs share.
    std::string busAddress() const { return m_bus->address(); }
    // Enables or disables the extension through the shell (as gnome-extensions does), and
    // returns once its name has appeared on or gone from the bus.
    void setExtensionEnabled(bool enabled);
    // Stops the shell and starts a new one on the same bus, HOME and Wayland socket name; the
    // extension comes back as it was last enabled. XWayland gets a new display.
    void restartShell();
    std::string applicationsFolder(Folder folder) const;
    // Writes a launcher org.tamble.Tamble.desktop whose Exec= names this program by its absolute path, over
    // any there, and returns once the extension, if enabled, has read it.
    void writeLauncher(const std::string& exec, Folder folder = Folder::DataHome) const;
    // A path in the shell's own folder where a link to a program may be put, for a launcher that
    // names a program that comes after the shell.
    std::string linkedProgram() const { return m_dir.file("linked/tamble95"); }
    // Returns once the extension has said, last, that it serves this program, which this launcher
    // names (its line in the shell's log); throws after a timeout.
    void waitForLauncher(const std::string& launcher, const std::string& program) const;
    // True while the name is owned on the session bus.
    bool hasBusName(const std::string& name) const;
    // The shell's own output, for the message of a failed test.
    std::string log() const;

    static constexpr const char* kBusName = "org.tamble.WindowList";

private:
    void startShell();
    void removeXFiles();

    TempDir m_dir;
    std::string m_runtime;
    std::string m_home;
    std::string m_displayName;
    std::string m_uuid;
    std::string m_size;
    std::vector<std::string> m_dataDirs;
    bool m_extensionEnabled = false;
    std::string m_xDisplay;
    std::string m_xAuthority;
    std::unique_ptr<SessionBus> m_bus;
    std::unique_ptr<Process> m_shell;
    pid_t m_shellPid = -1;
};

// dbus-monitor on the shell's session bus with one match rule, listening when this returns.
class BusMonitor final {
public:
    BusMonitor(const GnomeShellServer& shell, const std::string& rule);
    // What it has printed so far.
    std::string text() const;
    // How many method calls it has seen (with a rule such as "sender='...'": that sender's).
    int methodCalls() const;

private:
    TempDir m_dir;
    std::unique_ptr<Process> m_monitor;
};

// Another program of the session, as any may be: it asks the extension for the windows, then
// listens to the extension's signals with an ordinary match rule (not a monitor's), and prints
// what it gets. Listening when this returns.
class BusListener final {
public:
    explicit BusListener(const GnomeShellServer& shell);
    // What it has printed so far: "GetWindows: ..." with the answer or the error, "listening", a
    // line per signal ("WindowChanged ..."), and "name lost" when the extension's name goes.
    std::string text() const;

private:
    TempDir m_dir;
    std::unique_ptr<Process> m_listener;
};

} // namespace testsupport
