// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "tests/support/tray_host.h"

#include <sstream>
#include <stdexcept>

namespace testsupport {

// Turns each request into one command line for the child process, and its one-line answer into a
// value or an exception. The constructor takes the line the child prints unasked at startup; left
// unread, it would pass for the first command's answer.
TrayHost::TrayHost(const std::string& busAddress, Host host)
    : m_host(host == Host::Registered ? std::vector<std::string>{TAMBLE_STATUS_NOTIFIER_HOST}
                                      : std::vector<std::string>{TAMBLE_STATUS_NOTIFIER_HOST, "--no-host"},
             {{"DBUS_SESSION_BUS_ADDRESS", busAddress}, {"QT_QPA_PLATFORM", "offscreen"}})
{
    const std::string ready = m_host.ask({});
    if (ready != "ready")
        throw std::runtime_error("the tray host did not start: " + ready);
}

std::string TrayHost::ask(const std::string& command)
{
    const std::string answer = m_host.ask(command);
    if (answer.rfind("error ", 0) == 0)
        throw std::runtime_error("the tray host could not do \"" + command + "\": " + answer.substr(6));
    // "icon same" gives "same"; a bare "ok" has no space and gives an empty string.
    const auto space = answer.find(' ');
    return space == std::string::npos ? std::string() : answer.substr(space + 1);
}

std::vector<std::string> TrayHost::items()
{
    std::istringstream words(ask("items"));
    std::size_t count = 0;
    words >> count;
    std::vector<std::string> names;
    for (std::string name; words >> name;)
        names.push_back(name);
    // An empty name vanishes in the split: "items 1 " counts one, names none and throws.
    if (names.size() != count)
        throw std::runtime_error("the tray host counted " + std::to_string(count) + " items but named " +
                                 std::to_string(names.size()));
    return names;
}

std::string TrayHost::tooltip()
{
    return ask("tooltip");
}

bool TrayHost::iconIs(const std::string& file, std::string* why)
{
    const std::string answer = ask("icon " + file);
    // Also set on a match, to "same"; an error throws in ask() before this.
    if (why)
        *why = answer;
    return answer == "same";
}

std::string TrayHost::menu()
{
    return ask("menu");
}

void TrayHost::activate()
{
    ask("activate");
}

void TrayHost::click(const std::string& label)
{
    // The child splits at the first space only, so labels may contain spaces.
    ask("click " + label);
}

void TrayHost::registerHost()
{
    // Unlike the tooltip, icon and menu requests, this works before an item has registered.
    ask("host");
}

} // namespace testsupport
