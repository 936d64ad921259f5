// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// A storm of windows met by the real program: another application creates, retitles and
// destroys windows by the thousand while the program watches, on X11 (Xvfb and openbox) and on
// a Wayland compositor (headless sway, native toplevels). These run alone: they load the
// machine on purpose and time the alarm against two ticks.

#include "tests/system/desktop_session.h"
#include "tests/system/program_checks.h"
#include "tests/system/storm_desktops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;
using systemtest::DesktopSession;
using systemtest::describe;
using systemtest::exitCode;
using systemtest::makeTone;
using systemtest::StormDesktop;
using systemtest::StormReport;
using systemtest::stormReport;
using systemtest::unexpectedLines;
using systemtest::vmRssKb;
using testsupport::Process;
using testsupport::readFile;

using testsupport::kMainCaption;
constexpr const char* kStopBoxCaption = "Tamble95";
constexpr const char* kStartupErrorCaption = "Application Error";
constexpr int kStormSeconds = 30;

struct WavLayout {
    std::uintmax_t dataOffset = 0;
    double bytesPerSecond = 0;
};

// Where a WAV file's samples begin and how fast they go, from its RIFF chunks.
WavLayout wavLayout(const std::string& path)
{
    const std::string head = readFile(path).substr(0, 4096);
    auto le = [&](std::size_t at, int bytes) {
        std::uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(head[at + static_cast<std::size_t>(i)]);
        return v;
    };
    WavLayout layout;
    for (std::size_t at = 12; at + 8 <= head.size();) {
        const std::string id = head.substr(at, 4);
        const std::uint32_t size = le(at + 4, 4);
        if (id == "fmt " && at + 16 <= head.size())
            layout.bytesPerSecond = le(at + 16, 4);
        if (id == "data") {
            layout.dataOffset = at + 8;
            break;
        }
        at += 8 + size + (size & 1);
    }
    return layout;
}

class WindowStorm : public ::testing::TestWithParam<StormDesktop> {};

TEST_P(WindowStorm, NoCrashNoErrorBoxNoGrowthAndTheConnectionIsStillFoundInTwoTicks)
{
    const StormDesktop& d = GetParam();
    std::unique_ptr<DesktopSession> session = d.start();
    session->writeSettings("[Options]\nConnectWAV=" + makeTone(session->programFolder(), 0.4) + "\n");
    session->startProgram();
    const unsigned long main = session->waitForWindow(kMainCaption);
    ASSERT_NE(main, 0u) << session->log();
    if (!session->compositor()) {
        ASSERT_TRUE(testsupport::waitFor([&] { return session->wmState(main) == "Iconic"; }, 5s));
    }
    std::this_thread::sleep_for(1s);
    const pid_t pid = session->program().pid();
    const long rssStart = vmRssKb(pid);

    testsupport::TempDir stormDir;
    const auto stormStart = std::chrono::steady_clock::now();
    Process storm(d.stormCommand(*session, kStormSeconds), d.stormEnv(*session), stormDir.file("storm.log"));

    std::this_thread::sleep_for(5s);
    const long rssWarm = vmRssKb(pid);
    std::this_thread::sleep_until(stormStart + std::chrono::seconds(kStormSeconds - 3));
    if (const auto early = session->program().wait(0ms)) {
        const double heard = testsupport::firstSoundAt(session->stopRecording());
        FAIL() << "the program ended during the storm, " << describe(*early)
               << (heard >= 0 ? ", after an alarm: it took a storm window for a connection" : ", with no alarm")
               << "\n" << session->log();
    }
    const long rssEnd = vmRssKb(pid);
    for (const std::string& title : d.shownTitles(*session)) {
        EXPECT_NE(title, kStopBoxCaption) << "an error box is open";
        EXPECT_NE(title, kStartupErrorCaption) << "an error box is open";
    }

    // The recording grows in real time, so its size marks a moment in it: when the window is asked
    // for, and when the test hears that it is shown. On a loaded machine the test may hear that
    // after the program has, so the alarm is only bound to come after the asking.
    const std::string recording = session->env().at("HOME") + "/alarm.wav";
    const auto askedAt = std::filesystem::file_size(recording);
    const auto connection = d.openConnection(*session);
    const auto mappedAt = std::filesystem::file_size(recording);

    const auto status = session->program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the connection window was not found during the storm";
    EXPECT_EQ(exitCode(*status), 0) << describe(*status) << "\n" << session->log();

    ASSERT_TRUE(storm.wait(20s).has_value()) << "the storm did not end";
    const StormReport report = stormReport(readFile(stormDir.file("storm.log")));
    ASSERT_TRUE(report.parsed) << readFile(stormDir.file("storm.log"));
    std::printf("storm on %s: %llu windows created, %llu retitled, %llu destroyed in %.1f s (%.0f a second), "
                "%llu errors\n",
                d.name, report.created, report.retitled, report.destroyed, report.seconds,
                static_cast<double>(report.created) / report.seconds, report.errors);
    EXPECT_GE(report.seconds, kStormSeconds - 0.5);
    EXPECT_GE(static_cast<double>(report.created) / report.seconds, 0.9 * d.windowsPerSecond)
        << "the storm was too slow to count";
    EXPECT_EQ(report.errors, 0u);

    const std::string wav = session->stopRecording();
    const WavLayout layout = wavLayout(wav);
    ASSERT_GT(layout.bytesPerSecond, 0);
    const double heard = testsupport::firstSoundAt(wav);
    ASSERT_GE(heard, 0) << "no alarm was heard";
    auto secondsAt = [&](std::uintmax_t size) {
        return (static_cast<double>(size) - static_cast<double>(layout.dataOffset)) / layout.bytesPerSecond;
    };
    const double asked = secondsAt(askedAt);
    const double mapped = secondsAt(mappedAt);
    std::printf("alarm heard %.0f ms after the window was asked for, %.0f ms after the test saw it shown; resident "
                "memory %ld kB before the storm, %ld kB after 5 s, %ld kB after %d s\n",
                (heard - asked) * 1000, (heard - mapped) * 1000, rssStart, rssWarm, rssEnd, kStormSeconds - 3);
    EXPECT_LT(heard - mapped, 0.25) << "the connection took longer than two ticks to be announced";
    // The recording grows a block at a time, and the sound server mixes a stream that has just
    // joined from the start of the next block it renders: an alarm that comes within one block of
    // the asking lands exactly where the recording stood then. Only one before it was early.
    EXPECT_GE(heard - asked, 0.0) << "the alarm was heard before its window was asked for";

#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine, so resident memory grows with every
    // allocation by design; the plain build of this test checks for growth.
    std::printf("memory bound not checked: AddressSanitizer quarantines freed memory\n");
#else
    // Allocator slack and the mirror of the live windows, but no growth with every window the storm made.
    EXPECT_LT(rssEnd - rssStart, 2048) << "kB";
    // Growth past the steady state; where the allocator handed memory back by the warm sample
    // (seen on a loaded two-core machine), the start is that state.
    EXPECT_LT(rssEnd - std::max(rssStart, rssWarm), 512) << "kB";
#endif
    // sway cannot minimize the main window, and there is no tray here to keep it in.
    EXPECT_TRUE(unexpectedLines(session->log(), {systemtest::noTrayLine()}).empty()) << "unexpected output:\n"
                                                                                    << session->log();
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowStorm, ::testing::ValuesIn(systemtest::stormDesktops()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
