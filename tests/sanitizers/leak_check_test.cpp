// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The leak check stays strict for our own code: a leak of ours reached through each library that
// tests/sanitizers/lsan.supp names is still reported, with the suppressions of the sanitizer pass.
#include "tests/support/process.h"
#include "tests/support/services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct CanaryCase {
    const char* mode;
    const char* through; // the library whose frames the leak's stack holds
    // Whether the report can show our frame: the unwinder stops in a library built without
    // frame pointers, so a reply allocated inside libxcb is reported by libxcb's frame alone.
    bool showsOurFrame;
};

void PrintTo(const CanaryCase& c, std::ostream* os)
{
    *os << c.mode;
}

class LeakCheck : public ::testing::TestWithParam<CanaryCase> {
protected:
    static void SetUpTestSuite() { s_x = new testsupport::XvfbServer(); }
    static void TearDownTestSuite()
    {
        delete s_x;
        s_x = nullptr;
    }
    static testsupport::XvfbServer* s_x;
};
testsupport::XvfbServer* LeakCheck::s_x = nullptr;

TEST_P(LeakCheck, ReportsALeakOfOursThroughEachSuppressedLibrary)
{
    const char* options = std::getenv("LSAN_OPTIONS");
    ASSERT_TRUE(options && std::string(options).find("suppressions=") != std::string::npos)
        << "run under ./test's sanitizer pass, whose LSAN_OPTIONS name the suppressions";
    int exitCode = -1;
    const std::string report = testsupport::runCommand({"sh", "-c", "\"$0\" \"$1\" 2>&1", TAMBLE_LEAK_CANARY, GetParam().mode},
                                                       &exitCode, {{"DISPLAY", s_x->display()}, {"QT_QPA_PLATFORM", "xcb"}});
    EXPECT_NE(exitCode, 0) << report;
    EXPECT_NE(report.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos)
        << "a leak of ours through " << GetParam().through << " went unreported:\n"
        << report;
    if (GetParam().showsOurFrame) {
        EXPECT_NE(report.find("tambleCanaryLeak"), std::string::npos) << report;
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, LeakCheck,
                         ::testing::Values(CanaryCase{"qt-timer", "Qt Core and GLib", true},
                                           CanaryCase{"widget-event", "Qt Widgets, Gui and the xcb platform", true},
                                           CanaryCase{"xcb-reply", "libxcb", false},
                                           CanaryCase{"sdl-thread", "libSDL2", true},
                                           CanaryCase{"glib-idle", "GLib's main loop", true}),
                         [](const auto& info) {
                             std::string name = info.param.mode;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
