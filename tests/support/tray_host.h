// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "tests/support/process.h"

#include <string>
#include <vector>

namespace testsupport {

// The stand-in for a panel's tray (status_notifier_host) on a session bus: it owns the
// StatusNotifierItem watcher's name when the constructor returns, records what registers, and
// works the last registered item as a panel would. A failed request throws std::runtime_error.
class TrayHost {
public:
    // Without a host, the watcher says that no host has registered with it.
    enum class Host { Registered, None };
    explicit TrayHost(const std::string& busAddress, Host host = Host::Registered);

    // The bus names of the items registered so far, in order.
    std::vector<std::string> items();
    std::string tooltip();
    // Whether one of the item's pixmaps is an image of the icon file, pixel for pixel; why not in why.
    bool iconIs(const std::string& file, std::string* why);
    // The item's menu: "LABEL|LABEL|...", access-key marks left out, "-" for a separator.
    std::string menu();
    // What a click on the item does.
    void activate();
    // What a click on the menu entry of this label does.
    void click(const std::string& label);
    // A host registers with the watcher, as a panel's tray does that comes up after the watcher.
    void registerHost();
    pid_t pid() const { return m_host.pid(); }

private:
    // The answer to the command with its leading word (the command's name) taken off.
    std::string ask(const std::string& command);

    PipedChild m_host;
};

} // namespace testsupport
