// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

namespace platform {

// Tells the user something on the desktop, where they see it, without holding the caller.
class Notifier {
public:
    // Called once on the caller's thread: true when a notification server took the notice,
    // false when none did (none runs, it failed, or it did not answer in time).
    using Shown = std::function<void(bool)>;

    virtual ~Notifier() = default;
    // Sends the notice and returns at once; shown says later what became of it.
    virtual void notify(const std::string& summary, const std::string& body, Shown shown) = 0;
};

} // namespace platform
