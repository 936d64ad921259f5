// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "tests/system/program_checks.h"

#include "tests/system/desktop_session.h"
#include "tests/support/process.h"
#include "tests/support/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace systemtest {

// Folds a raw wait status into one number the way a shell does: a normal exit gives its own code,
// and a death by signal gives 128 plus the signal, so SIGSEGV (11) reads as 139. A check for 0 or
// 1 therefore fails on a crash as well.
int exitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Keeps apart what exitCode() merges: an exit with code 139 and a death by signal 11 give
// different texts here.
std::string describe(int status)
{
    if (WIFSIGNALED(status))
        return std::string("killed by signal ") + std::to_string(WTERMSIG(status)) +
               (WCOREDUMP(status) ? " (core dumped)" : "");
    return "exit code " + std::to_string(WEXITSTATUS(status));
}

// Returns, in their order, the non-empty lines that no pattern matches. A pattern may match
// anywhere in a line, so it has to anchor itself: "^(?!tamble95:)" lets through each line that
// does not start with the program's prefix, which leaves only the program's own messages to be
// judged.
std::vector<std::string> unexpectedLines(const std::string& log, const std::vector<std::regex>& allowed)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        bool ok = line.empty();
        for (const auto& pattern : allowed)
            ok = ok || std::regex_search(line, pattern);
        if (!ok)
            lines.push_back(line);
    }
    return lines;
}

// Anchored at both ends, so a line that carries anything more than this message still counts as
// unexpected.
std::regex unplayableSoundLine()
{
    return std::regex(R"(^tamble95: cannot play the sound file ".*": .+; playing the default sound instead$)");
}

// Lists each matching library once, although a library usually has several mappings. The result is
// also empty when the maps file cannot be read, for example because the process has ended.
std::vector<std::string> glLibrariesMapped(pid_t pid)
{
    // The closing [^/]*$ ties a match to the file name, or to the folder right above it for the
    // alternatives ending in a slash: "/opt/libLLVM-x/a.so" does not match.
    static const std::regex gl(R"((libGLX_|libEGL_|_dri\.so|libglapi|libLLVM|libgallium|libGL\.so|glintegrations?/|xcbglintegrations/)[^/]*$)");
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> found;
    std::string line;
    while (std::getline(in, line)) {
        // The fields before the path hold no slash, so the first one starts the path; anonymous
        // mappings and entries such as [heap] have none.
        const std::size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        if (std::regex_search(path, gl) && std::find(found.begin(), found.end(), path) == found.end())
            found.push_back(path);
    }
    return found;
}

std::regex noTrayLine()
{
    return std::regex(R"(^tamble95: This desktop does not minimize Tamble's main window, and there is no system tray )"
                      R"(\(a StatusNotifierItem host\) to keep it in instead, so the window stays open\.$)");
}

namespace {

// A "Name:   123 kB" line's number from a /proc file, or -1.
long procKb(const std::string& path, const std::string& name)
{
    std::ifstream in(path);
    std::string line;
    // The colon keeps a longer field name with the same beginning from matching. strtol skips the
    // padding and stops before " kB".
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0)
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    return -1;
}

} // namespace

long vmRssKb(pid_t pid)
{
    return procKb("/proc/" + std::to_string(pid) + "/status", "VmRSS");
}

// Leaves out pages shared with other processes, which vmRssKb() counts. The rollup file already
// sums over the mappings, so its one line is the total.
long privateDirtyKb(pid_t pid)
{
    return procKb("/proc/" + std::to_string(pid) + "/smaps_rollup", "Private_Dirty");
}

std::string makeTone(const std::string& folder, double seconds)
{
    const std::string path = folder + "/tone.wav";
    testsupport::runCommand({"sox", "-n", "-r", "44100", "-c", "2", path, "synth", std::to_string(seconds), "sine",
                             "660", "vol", "0.5"});
    return path;
}

int tonesHeard(const std::string& recording, double toneSeconds)
{
    std::size_t loud = 0;
    for (const double sample : testsupport::monoSamples(recording))
        loud += std::abs(sample) > 0.01;
    if (loud == 0)
        return 0;
    const double seconds = static_cast<double>(loud) / testsupport::kSampleRate;
    // A short burst still counts as a tone: 0.1 s of a 0.5 s tone rounds to 0 and is raised to 1.
    return std::max(1, static_cast<int>(std::lround(seconds / toneSeconds)));
}

void checkStaysOpenAndSoundsOnceForXWaylandThenNative(DesktopSession& session, int mainWindowMilliseconds,
                                                      const std::function<std::string()>& logs)
{
    using namespace std::chrono_literals;
    // Reads the log anew at each use, so a failure message shows what had been said by then.
    auto log = [&] { return logs ? logs() : session.log(); };
    constexpr double kToneSeconds = 0.5;
    const std::string tone = makeTone(session.programFolder(), kToneSeconds);
    session.writeSettings("[Options]\nAutoClose=0\nConnectWAV=" + tone + "\n");
    const auto start = std::chrono::steady_clock::now();
    session.startProgram();
    ASSERT_NE(session.waitForWindow(testsupport::kMainCaption, mainWindowMilliseconds), 0u) << log();

    session.openWindow("Connected to XWayland ISP");
    ASSERT_NE(session.waitForWindow("Connected to XWayland ISP"), 0u);
    // Three times the tone's length, so an alarm for the first window is over before the second
    // opens and the two could not blend into one.
    std::this_thread::sleep_for(1500ms);
    session.openNativeWindow("Connected to Native ISP");
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(session.program().running()) << log();
    // Long enough for the program to have said so if its source did not list its own window.
    std::this_thread::sleep_until(start + 4s);
    EXPECT_EQ(log().find("does not list even Tamble's own window"), std::string::npos) << log();

    // With AutoClose=0 the program does not end by itself after the alarm, so the check has to
    // stop it.
    session.program().stop();
    const int tones = tonesHeard(session.stopRecording(), kToneSeconds);
    ASSERT_GT(tones, 0) << "no alarm was heard: " << log();
    EXPECT_EQ(tones, 1) << "more than one alarm was heard: " << log();
}

void checkStartsMinimizedWithTheFocusKept(DesktopSession& session, const std::function<bool(unsigned long)>& minimized,
                                          const std::function<std::string()>& logs)
{
    using namespace std::chrono_literals;
    auto log = [&] { return logs ? logs() : session.log(); };
    testsupport::TrayHost& tray = session.startTrayHost();
    session.openWindow("Editor");
    const unsigned long editor = session.waitForWindow("Editor");
    ASSERT_NE(editor, 0u);
    // The editor must be managed by the window manager before it is activated, as it is the window
    // expected to hold the focus later.
    ASSERT_TRUE(session.waitManaged(editor)) << "WM_STATE " << session.wmState(editor);
    session.activate(editor);

    session.startProgram();
    const unsigned long main = session.waitForWindow(testsupport::kMainCaption);
    ASSERT_NE(main, 0u) << log();
    // Has to come before the matching window is opened, because that match makes the program
    // close.
    ASSERT_TRUE(testsupport::waitFor([&] { return minimized(main); }, 20s)) << "WM_STATE " << session.wmState(main);
    EXPECT_EQ(session.activeWindow(), editor);

    session.openWindow("Connected to Test");
    // The sanitizer build's leak check at the end takes seconds of its own on a loaded machine.
    const auto status = session.program().wait(30s);
    ASSERT_TRUE(status.has_value()) << "the program did not close itself: " << log();
    EXPECT_EQ(exitCode(*status), 0) << log();
    // A tray host has been running since before the program started, so an empty list is not for
    // want of a tray.
    EXPECT_TRUE(tray.items().empty()) << "a minimized program needs no tray item";
    EXPECT_EQ(log().find("does not minimize"), std::string::npos) << log();
    // The configured C:\windows\media\tada.wav does not exist here: the default sound plays.
    EXPECT_GT(testsupport::measureSound(session.stopRecording()).maxAmplitude, 0.05);
    EXPECT_FALSE(std::filesystem::exists(session.settingsFile())) << "start-up must not create the settings file";
}

void checkCompositorLossEndsTheProgram(DesktopSession& session)
{
    using namespace std::chrono_literals;
    session.startProgram();
    ASSERT_NE(session.waitForWindow(testsupport::kMainCaption), 0u) << session.log();
    std::this_thread::sleep_for(300ms);

    session.compositor()->stop();
    // A hang is what this catches; the sanitizer build's leak check at the end takes seconds of
    // its own on a loaded machine.
    const auto status = session.program().wait(20s);
    ASSERT_TRUE(status.has_value()) << "the program hangs without its compositor";
    // A crash would give 128 or more here, so 1 also shows that the program ended by its own exit.
    EXPECT_EQ(exitCode(*status), 1) << session.log();
    const std::string log = session.log();
    EXPECT_NE(log.find("tamble95: The Wayland compositor"), std::string::npos) << log;
    EXPECT_EQ(log.find("X11 connection broke"), std::string::npos) << "one line, about the compositor: " << log;
}

} // namespace systemtest
