// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#include "tests/system/desktop_session.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using systemtest::DesktopSession;
using testsupport::kMainCaption;

// A screen reader's view of each window, read over the desktop's accessibility bus by
// read_windows.py, which says what it heard and what it missed.
class ScreenReader {
public:
    explicit ScreenReader(DesktopSession& session)
        : m_session(session)
    {
        m_session.startSessionBus();
        // The bus launcher, as a desktop session starts it; it starts the registry itself.
        m_session.openClient({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
        int code = -1;
        const std::string out = m_session.x({"gdbus", "wait", "--session", "--timeout", "10", "org.a11y.Bus"}, &code);
        EXPECT_EQ(code, 0) << "the accessibility bus did not come up: " << out;
    }

    // Empty when the window reads as it should, else what the reader heard and what failed.
    std::string read(const std::string& what) const
    {
        int code = -1;
        const std::string out = m_session.x({"/usr/bin/python3", TAMBLE_SOURCE_DIR "/tests/system/read_windows.py",
                                             std::to_string(m_session.program().pid()), what},
                                            &code);
        return code == 0 ? std::string() : out;
    }

private:
    DesktopSession& m_session;
};

// Every window as a reader meets it: the minimized main window by its name, the banner as the
// phrase it shows and the logo as a described picture, the Options field named by its label,
// and the About box without unnamed or empty objects.
TEST(Accessibility, EveryWindowReadsAsItShows)
{
    DesktopSession session(DesktopSession::Sound::None);
    ScreenReader reader(session);
    session.startProgram({{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
    const unsigned long main = session.waitForWindow(kMainCaption);
    ASSERT_NE(main, 0u) << session.log();
    ASSERT_TRUE(testsupport::waitFor([&] { return session.wmState(main) == "Iconic"; }, 5s));
    EXPECT_EQ(reader.read("minimized"), "");

    session.activate(main);
    EXPECT_EQ(reader.read("main"), "");

    session.keys({"alt+f", "o"});
    ASSERT_NE(session.waitForWindow("Options"), 0u) << "the Options dialog did not open";
    EXPECT_EQ(reader.read("options"), "");
    session.keys({"Escape"});
    ASSERT_TRUE(testsupport::waitFor([&] { return session.findWindow("Options") == 0; }, 5s));

    session.keys({"alt+h", "a"});
    ASSERT_NE(session.waitForWindow("About"), 0u) << "the About box did not open";
    EXPECT_EQ(reader.read("about"), "");
    session.keys({"Return"});
}

} // namespace
