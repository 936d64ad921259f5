#pragma once

#include "tests/support/compositor.h"
#include "tests/support/process.h"

#include <map>
#include <memory>
#include <string>

namespace testsupport {

// GNOME Shell headless (mutter's virtual monitor, software rendering) with XWayland, on a
// session bus of its own and with a HOME of its own that holds Tamble's extension.
class GnomeShellServer final : public Compositor {
public:
    enum class Extension {
        Enabled,   // installed and enabled before the shell starts
        Installed, // installed but not enabled: setExtensionEnabled(true) turns it on later
        Absent,    // not installed at all
        SystemWide, // installed for every user (a package's, in extensionDir under XDG_DATA_DIRS), not
                    // copied into HOME, and enabled before the shell starts
    };
    // extensionDir: the built extension's folder (named after its uuid), copied into HOME.
    GnomeShellServer(Extension extension, const std::string& extensionDir, const std::string& size = "1024x768");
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
    std::string busAddress() const { return "unix:path=" + m_dir.file("bus"); }
    // Enables or disables the extension through the shell (as gnome-extensions does), and
    // returns once its name has appeared on or gone from the bus.
    void setExtensionEnabled(bool enabled);
    // Stops the shell and starts a new one on the same bus, HOME and Wayland socket name; the
    // extension comes back as it was last enabled. XWayland gets a new display.
    void restartShell();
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
    bool m_extensionEnabled = false;
    std::string m_xDisplay;
    std::string m_xAuthority;
    std::unique_ptr<Process> m_bus;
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

} // namespace testsupport
