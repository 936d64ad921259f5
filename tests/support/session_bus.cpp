// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "tests/support/session_bus.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

SessionBus::SessionBus()
{
    // No service folder with anything in it: a desktop's session would otherwise activate
    // calendars, portals and the like, load on a small machine that no test needs.
    std::filesystem::create_directory(m_dir.file("services"));
    std::ofstream(m_dir.file("bus.conf"))
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" << m_dir.file("bus") << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <servicedir>" << m_dir.file("services") << "</servicedir>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    // The daemon prints its address once it listens; its complaints would go to the same file.
    const std::string log = m_dir.file("bus.log");
    m_process = std::make_unique<Process>(std::vector<std::string>{"dbus-daemon", "--nofork", "--print-address=1",
                                                                   "--config-file=" + m_dir.file("bus.conf")},
                                          std::map<std::string, std::string>{}, log);
    const bool up = waitFor(
        [&] {
            std::istringstream lines(readFile(log));
            std::string line;
            while (std::getline(lines, line) && !lines.eof()) {
                if (line.rfind("unix:", 0) == 0) {
                    m_address = line;
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(10));
    if (!up)
        throw std::runtime_error("dbus-daemon did not start: " + readFile(log));
}

} // namespace testsupport
