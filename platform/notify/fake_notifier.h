// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#pragma once

#include "platform/notify/notifier.h"

#include <vector>

namespace platform {

// Records the notices for a test, which answers them when it chooses, as a server would.
class FakeNotifier final : public Notifier {
public:
    struct Notice {
        std::string summary;
        std::string body;
        Shown shown;
    };

    void notify(const std::string& summary, const std::string& body, Shown shown) override
    {
        notices.push_back({summary, body, std::move(shown)});
    }

    std::vector<Notice> notices;
};

} // namespace platform
