#include "tests/system/desktop_session.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace systemtest {

std::string programBinary()
{
    return TAMBLE_BINARY;
}

DesktopSession::DesktopSession(Sound sound)
{
    m_wm = std::make_unique<testsupport::WindowManager>(display());
    if (sound == Sound::Recorded) {
        m_pulse = std::make_unique<testsupport::PulseServer>();
        m_recorder = std::make_unique<testsupport::SinkRecorder>(*m_pulse, m_dir.file("alarm.wav"));
    }
    // The settings file lives beside the executable, so each session runs a copy of its own.
    std::filesystem::copy_file(programBinary(), m_programDir.file("tamble95"));
}

DesktopSession::~DesktopSession()
{
    m_program.reset();
    m_windows.clear();
    m_recorder.reset();
}

std::map<std::string, std::string> DesktopSession::env() const
{
    return {{"DISPLAY", display()},
            {"PULSE_SERVER", m_pulse ? m_pulse->server() : "unix:" + m_dir.file("no-sound-server")},
            {"HOME", m_dir.path()},
            {"XDG_RUNTIME_DIR", m_dir.path()},
            {"QT_QPA_PLATFORM", "xcb"}};
}

std::string DesktopSession::x(const std::vector<std::string>& argv, int* exitCode) const
{
    return testsupport::runCommand(argv, exitCode, env());
}

void DesktopSession::writeSettings(const std::string& text) const
{
    std::ofstream(settingsFile(), std::ios::binary) << text;
}

testsupport::Process& DesktopSession::startProgram()
{
    m_program = std::make_unique<testsupport::Process>(std::vector<std::string>{m_programDir.file("tamble95")}, env(),
                                                       m_dir.file("program.log"));
    return *m_program;
}

std::string DesktopSession::log() const
{
    std::ifstream in(m_dir.file("program.log"));
    std::ostringstream s;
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

unsigned long DesktopSession::findWindow(const std::string& title) const
{
    int code = 0;
    // xdotool matches a regular expression; anchor it and quote what it holds.
    std::string pattern = "^";
    for (char c : title) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    pattern += '$';
    std::string out = x({"xdotool", "search", "--name", pattern}, &code);
    return code == 0 ? std::strtoul(out.c_str(), nullptr, 10) : 0;
}

unsigned long DesktopSession::waitForWindow(const std::string& title, int milliseconds) const
{
    unsigned long id = 0;
    testsupport::waitFor([&] { return (id = findWindow(title)) != 0; }, std::chrono::milliseconds(milliseconds),
                         std::chrono::milliseconds(20));
    return id;
}

unsigned long DesktopSession::activeWindow() const
{
    return std::strtoul(x({"xdotool", "getactivewindow"}).c_str(), nullptr, 10);
}

std::string DesktopSession::wmState(unsigned long window) const
{
    std::string out = x({"xprop", "-id", std::to_string(window), "WM_STATE"});
    const std::string tag = "window state: ";
    const auto at = out.find(tag);
    if (at == std::string::npos)
        return {};
    const auto end = out.find('\n', at);
    return out.substr(at + tag.size(), end - at - tag.size());
}

void DesktopSession::keys(const std::vector<std::string>& keys) const
{
    std::vector<std::string> argv{"xdotool", "key", "--delay", "60"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    x(argv);
}

void DesktopSession::activate(unsigned long window) const
{
    x({"xdotool", "windowactivate", "--sync", std::to_string(window)});
}

void DesktopSession::screenshot(const std::string& pngPath, unsigned long window) const
{
    x({"import", "-window", window ? std::to_string(window) : std::string("root"), pngPath});
}

bool DesktopSession::waitManaged(unsigned long window) const
{
    return testsupport::waitFor([&] { return !wmState(window).empty(); }, std::chrono::seconds(5),
                                std::chrono::milliseconds(20));
}

bool DesktopSession::waitAlarmStream() const
{
    return testsupport::waitFor(
        [&] {
            return !testsupport::runCommand({"pactl", "list", "short", "sink-inputs"}, nullptr,
                                            {{"PULSE_SERVER", m_pulse->server()}})
                        .empty();
        },
        std::chrono::seconds(5), std::chrono::milliseconds(5));
}

std::string DesktopSession::stopRecording()
{
    m_recorder->stop();
    return m_recorder->path();
}

} // namespace systemtest
