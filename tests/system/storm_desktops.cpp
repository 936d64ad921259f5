// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "tests/system/storm_desktops.h"

#include "tests/system/fault_x11.h"

#include <cstdio>

namespace systemtest {

// The result of sscanf counts the fields converted, so parsed is true only when all five were
// read. Text cut short after "created 10 retitled 5" converts two: those two fields are set, the
// rest stay 0 and parsed is false, so check parsed before using the numbers.
StormReport stormReport(const std::string& text)
{
    StormReport r;
    r.parsed = std::sscanf(text.c_str(), "created %llu retitled %llu destroyed %llu seconds %lf errors %llu",
                           &r.created, &r.retitled, &r.destroyed, &r.seconds, &r.errors) == 5;
    return r;
}

const std::vector<StormDesktop>& stormDesktops()
{
    // Built on the first call and kept until the process ends, so references to its entries stay
    // valid.
    static const std::vector<StormDesktop> desktops = {
        {"X11",
         1500,
         [] { return std::make_unique<DesktopSession>(); },
         [](DesktopSession& s, int seconds) {
             // The last argument repeats windowsPerSecond above. Change both together: the storm
             // test fails below 0.9 of that field, here 1350 windows a second.
             return std::vector<std::string>{FAULT_STORM_BINARY, s.display(), std::to_string(seconds), "1500"};
         },
         [](DesktopSession&) { return std::map<std::string, std::string>{}; },
         [](DesktopSession& s) {
             auto client = std::make_shared<faulttest::XClient>(s.display());
             const auto w = client->createWindow(false, 300, 300, 300, 100);
             client->setTitle(w, "Connected to Storm ISP");
             client->map(w);
             client->sync();
             // The window lives only as long as its client's X connection, so the caller must hold
             // this pointer while the program looks for the window.
             return std::shared_ptr<void>(client);
         },
         [](DesktopSession& s) { return faulttest::XClient(s.display()).managedTitles(); }},
        {"Sway",
         1000,
         [] { return std::make_unique<DesktopSession>(std::make_unique<testsupport::SwayServer>()); },
         [](DesktopSession&, int seconds) {
             return std::vector<std::string>{TAMBLE_WAYLAND_TEST_CLIENT, "--storm", std::to_string(seconds), "1000"};
         },
         [](DesktopSession& s) { return s.compositor()->clientEnv(); },
         [](DesktopSession& s) {
             s.openNativeWindow("Connected to Storm ISP");
             // Nothing for the caller to hold: the window was opened through the session.
             return std::shared_ptr<void>();
         },
         [](DesktopSession&) { return std::vector<std::string>{}; }},
    };
    return desktops;
}

} // namespace systemtest
