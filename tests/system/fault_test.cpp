// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// Faults and bad input met by the real program: a storm of windows, an X server or sound
// server that goes away, settings files it cannot use, a write that fails, and a kill in
// the middle of a write. Each test starts its own desktop and stops it by process id.

#include "tests/system/desktop_session.h"
#include "tests/system/program_checks.h"
#include "tests/system/fault_x11.h"
#include "tests/support/notification_server.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using systemtest::DesktopSession;
using systemtest::describe;
using systemtest::exitCode;
using systemtest::makeTone;
using systemtest::unexpectedLines;
using testsupport::Process;

using testsupport::kMainCaption;
// The stop box takes the application title for its caption; a failed start-up shows the other.
constexpr const char* kStopBoxCaption = "Tamble95";
constexpr const char* kStartupErrorCaption = "Application Error";
// The message box over the main window that tells of an alarm that was not heard.
constexpr const char* kUnheardCaption = "Tamble95";
// The exit status of a program that found the window but whose alarm was not heard.
constexpr int kUnheardStatus = 3;

using testsupport::readFile;

// ---- The X server goes away ----

enum class WhileDoing { Watching, OptionsOpen, AlarmPlaying };

struct XGoneCase {
    const char* name;
    WhileDoing doing;
};

void PrintTo(const XGoneCase& c, std::ostream* os)
{
    *os << c.name;
}

class XServerGoneTest : public ::testing::TestWithParam<XGoneCase> {};

TEST_P(XServerGoneTest, ProgramEndsWithAMessageAndAnError)
{
    DesktopSession desktop;
    desktop.writeSettings("[Options]\nAutoClose=0\nConnectWAV=" + makeTone(desktop.programFolder(), 5) + "\n");
    desktop.startProgram();
    const unsigned long main = desktop.waitForWindow(kMainCaption);
    ASSERT_NE(main, 0u) << desktop.log();
    ASSERT_TRUE(desktop.waitManaged(main));

    faulttest::XClient client(desktop.display());
    if (GetParam().doing == WhileDoing::OptionsOpen) {
        desktop.x({"xdotool", "windowactivate", "--sync", std::to_string(main)});
        desktop.x({"xdotool", "key", "--delay", "60", "alt+f", "o"});
        ASSERT_NE(desktop.waitForWindow("Options"), 0u) << "the Options dialog did not open";
    } else if (GetParam().doing == WhileDoing::AlarmPlaying) {
        const auto w = client.createWindow(false, 200, 200);
        client.setTitle(w, "Connected to Test");
        client.map(w);
        client.sync();
        ASSERT_TRUE(desktop.waitAlarmStream()) << "no alarm started: " << desktop.log();
    }

    desktop.xServer().stop();
    const auto status = desktop.program().wait(5s);
    ASSERT_TRUE(status.has_value()) << "the program hangs after its X server went away";
    EXPECT_TRUE(WIFEXITED(*status)) << describe(*status) << "\n" << desktop.log();
    EXPECT_NE(exitCode(*status), 0) << "an X server that vanished is no clean end";
    EXPECT_TRUE(std::regex_search(desktop.log(), std::regex("X11|X connection|X display|X server")))
        << "no message says why the program ended:\n" << desktop.log();
}

INSTANTIATE_TEST_SUITE_P(Faults, XServerGoneTest,
                         ::testing::Values(XGoneCase{"WhileWatching", WhileDoing::Watching},
                                           XGoneCase{"WhileOptionsIsOpen", WhileDoing::OptionsOpen},
                                           XGoneCase{"WhileTheAlarmPlays", WhileDoing::AlarmPlaying}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The sound server is absent or dies during the alarm ----

struct SoundCase {
    const char* name;
    bool serverRuns; // false: PULSE_SERVER names a socket nobody serves
    bool autoClose;
};

void PrintTo(const SoundCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoundServerFaultTest : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundServerFaultTest, ProgramClosesOrStaysAsConfigured)
{
    const SoundCase& c = GetParam();
    DesktopSession desktop(c.serverRuns ? DesktopSession::Sound::Recorded : DesktopSession::Sound::None);
    // Long enough that the server surely dies while it plays.
    desktop.writeSettings(std::string("[Options]\nAutoClose=") + (c.autoClose ? "1" : "0") +
                          "\nConnectWAV=" + makeTone(desktop.programFolder(), 3) + "\n");
    desktop.startProgram();
    unsigned long main = desktop.waitForWindow(kMainCaption);
    ASSERT_NE(main, 0u) << desktop.log();
    ASSERT_TRUE(desktop.waitManaged(main));

    faulttest::XClient client(desktop.display());
    const auto w = client.createWindow(false, 200, 200);
    client.setTitle(w, "Connected to Test");
    client.map(w);
    client.sync();

    std::vector<std::regex> allowed;
    if (c.serverRuns) {
        ASSERT_TRUE(desktop.waitAlarmStream()) << "no alarm started: " << desktop.log();
        ::kill(desktop.soundServer().pid(), SIGKILL);
    } else {
        // Without a sound server the find shows as the program's word that it cannot play, and,
        // with no notification server on its bus, as its window shown again with the message.
        ASSERT_TRUE(testsupport::waitFor([&] { return desktop.log().find("alarm") != std::string::npos; }, 5s))
            << "the program did not find the window or said nothing of the missing sound: " << desktop.log();
        allowed.emplace_back("^tamble95: cannot play the alarm");
        allowed.emplace_back("^tamble95: the alarm was not heard: no sound started within 2 s of the find$");
        const unsigned long box = desktop.waitForWindow(kUnheardCaption, 5000);
        EXPECT_NE(box, 0u) << "no message in the window: " << desktop.log();
        // Closed by AutoClose and shown again, the window may be another X window now.
        main = desktop.waitForWindow(kMainCaption);
        EXPECT_TRUE(testsupport::waitFor([&] { return desktop.wmState(main) == "Normal"; }, 5s))
            << "the main window was not restored: " << desktop.wmState(main);
        if (box) {
            desktop.x({"xdotool", "windowactivate", "--sync", std::to_string(box)});
            desktop.x({"xdotool", "key", "Return"});
        }
    }
    // The user was told of an alarm they did not hear; an alarm heard in part was heard.
    const int expected = c.serverRuns ? 0 : kUnheardStatus;

    if (c.autoClose && c.serverRuns) {
        const auto status = desktop.program().wait(10s);
        ASSERT_TRUE(status.has_value()) << "the program did not close itself";
        EXPECT_EQ(exitCode(*status), expected) << describe(*status) << "\n" << desktop.log();
    } else {
        if (c.serverRuns)
            std::this_thread::sleep_for(1500ms);
        ASSERT_TRUE(desktop.program().running()) << "the program ended before the user saw it:\n" << desktop.log();
        desktop.x({"xdotool", "windowactivate", "--sync", std::to_string(main)});
        desktop.x({"xdotool", "key", "--delay", "60", "alt+f", "x"});
        const auto status = desktop.program().wait(10s);
        ASSERT_TRUE(status.has_value()) << "Exit did not end the program";
        EXPECT_EQ(exitCode(*status), expected) << describe(*status) << "\n" << desktop.log();
    }
    const auto lines = unexpectedLines(desktop.log(), allowed);
    EXPECT_TRUE(lines.empty()) << "unexpected output:\n" << desktop.log();
}

INSTANTIATE_TEST_SUITE_P(Faults, SoundServerFaultTest,
                         ::testing::Values(SoundCase{"AbsentWithAutoClose", false, true},
                                           SoundCase{"AbsentWithoutAutoClose", false, false},
                                           SoundCase{"DiesDuringAlarmWithAutoClose", true, true},
                                           SoundCase{"DiesDuringAlarmWithoutAutoClose", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The alarm cannot be heard, and a notification server tells the user ----

enum class Unheard { ServerStopped, NoDevice };

struct UnheardCase {
    const char* name;
    Unheard why;
};

void PrintTo(const UnheardCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnheardAlarmTest : public ::testing::TestWithParam<UnheardCase> {};

// A sound server that stopped answering before the alarm (SIGSTOP: it holds its socket and says
// nothing, as a hung one does), or no sound device at all: the desktop's notification server
// has the notice within 2.5 s of the window's map, and the program ends as after an alarm,
// with the status that says it was not heard.
TEST_P(UnheardAlarmTest, NotificationArrivesAndTheProgramEndsWithinTheBound)
{
    const UnheardCase& c = GetParam();
    DesktopSession desktop(c.why == Unheard::NoDevice ? DesktopSession::Sound::None : DesktopSession::Sound::Recorded);
    desktop.startSessionBus();
    testsupport::NotificationServer notices(desktop.env().at("DBUS_SESSION_BUS_ADDRESS"));
    desktop.writeSettings("[Options]\nAutoClose=1\nConnectWAV=" + makeTone(desktop.programFolder(), 1) + "\n");
    desktop.startProgram();
    const unsigned long main = desktop.waitForWindow(kMainCaption);
    ASSERT_NE(main, 0u) << desktop.log();
    ASSERT_TRUE(desktop.waitManaged(main));

    struct Resume {
        pid_t pid = 0;
        ~Resume()
        {
            if (pid)
                ::kill(pid, SIGCONT);
        }
    } resume;
    if (c.why == Unheard::ServerStopped) {
        // Once the program has reached it ahead, as it does when it has got the sound ready.
        ASSERT_TRUE(testsupport::waitFor([&] { return desktop.soundServer().hasClient("Tamble95"); }, 10s))
            << desktop.log();
        resume.pid = desktop.soundServer().pid();
        ASSERT_EQ(::kill(resume.pid, SIGSTOP), 0);
    }

    faulttest::XClient client(desktop.display());
    const auto w = client.createWindow(false, 200, 200);
    client.setTitle(w, "Connected to Test");
    const auto mapped = std::chrono::steady_clock::now();
    client.map(w);
    client.sync();

    ASSERT_TRUE(testsupport::waitFor([&] { return !notices.notices().empty(); }, 10s))
        << "no notice reached the notification server: " << desktop.log();
    const auto notice = notices.notices().front();
    EXPECT_LT(notice.arrived - mapped, 2500ms)
        << std::chrono::duration<double>(notice.arrived - mapped).count() << " s after the map";
    EXPECT_EQ(notice.app, "Tamble95");
    EXPECT_EQ(notice.urgency, 2) << "critical: it stays until the user has seen it";
    EXPECT_NE(notice.summary.find("not heard"), std::string::npos) << notice.summary;
    EXPECT_EQ(notice.body.find("Connected to Test"), std::string::npos) << "the window's title went to another program";

    // Two seconds for the sound, two for a player that does not come back, and the notice's answer.
    const auto status = desktop.program().wait(8s);
    ASSERT_TRUE(status.has_value()) << "the program did not end: " << desktop.log();
    EXPECT_LT(std::chrono::steady_clock::now() - mapped, 8s);
    EXPECT_EQ(exitCode(*status), kUnheardStatus) << describe(*status) << "\n" << desktop.log();
    EXPECT_NE(desktop.log().find("tamble95: the alarm was not heard: no sound started within 2 s of the find\n"),
              std::string::npos)
        << desktop.log();
    EXPECT_EQ(notices.notices().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Faults, UnheardAlarmTest,
                         ::testing::Values(UnheardCase{"SoundServerStopped", Unheard::ServerStopped},
                                           UnheardCase{"NoSoundDevice", Unheard::NoDevice}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sound server restarts (an update, a crash and its restart, a new default output) after
// the program has reached it and before the alarm: the alarm is heard on the new server.
class SoundServerRestart : public ::testing::TestWithParam<DesktopSession::Sound> {};

TEST_P(SoundServerRestart, AlarmIsRecordedOnTheNewServer)
{
    DesktopSession desktop(GetParam());
    desktop.writeSettings("[Options]\nAutoClose=1\nConnectWAV=" + makeTone(desktop.programFolder(), 0.5) + "\n");
    desktop.startProgram();
    const unsigned long main = desktop.waitForWindow(kMainCaption);
    ASSERT_NE(main, 0u) << desktop.log();
    ASSERT_TRUE(desktop.waitManaged(main));
    ASSERT_TRUE(testsupport::waitFor([&] { return desktop.soundServer().hasClient("Tamble95"); }, 10s))
        << "the program never reached the sound server: " << desktop.log();
    const pid_t before = desktop.soundServer().pid();
    desktop.restartSoundServer();
    ASSERT_NE(desktop.soundServer().pid(), before);

    desktop.openWindow("Connected to Test");
    const auto status = desktop.program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not close itself";
    EXPECT_EQ(exitCode(*status), 0) << describe(*status) << "\n" << desktop.log();
    EXPECT_GT(testsupport::measureSound(desktop.stopRecording()).maxAmplitude, 0.3) << "no alarm on the new server";
    EXPECT_TRUE(unexpectedLines(desktop.log()).empty()) << "unexpected output:\n" << desktop.log();
}

INSTANTIATE_TEST_SUITE_P(Faults, SoundServerRestart,
                         ::testing::Values(DesktopSession::Sound::Recorded, DesktopSession::Sound::RecordedOnPipeWire),
                         [](const auto& info) {
                             return info.param == DesktopSession::Sound::Recorded ? "PulseAudio" : "PipeWire";
                         });

// ---- Settings files the program cannot use as they are ----

// What of a settings path can be seen without reading it (a FIFO would block a reader).
struct Fingerprint {
    bool exists = false;
    mode_t type = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    std::string target;  // of a symbolic link
    std::string content; // of a small regular file

    bool operator==(const Fingerprint&) const = default;
};

Fingerprint fingerprint(const std::string& path)
{
    Fingerprint f;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return f;
    f.exists = true;
    f.type = st.st_mode & S_IFMT;
    f.size = st.st_size;
    f.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (S_ISLNK(st.st_mode))
        f.target = std::filesystem::read_symlink(path).string();
    else if (S_ISREG(st.st_mode) && st.st_size < (1 << 20))
        f.content = readFile(path);
    return f;
}

std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(random() & 0xFF);
    return s;
}

// A string literal with the NUL bytes it holds.
template <std::size_t N>
std::string bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

constexpr const char* kDefaultConnectString = "Connected to";
constexpr const char* kLinked = "Linked";

struct BadSettingsCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* watched; // the ConnectString the program must end up with
};

const BadSettingsCase kBadSettings[] = {
    {"Empty", [](const std::string& p) { writeBytes(p, ""); }, kDefaultConnectString},
    {"Binary", [](const std::string& p) { writeBytes(p, randomBytes(65536, 1)); }, kDefaultConnectString},
    {"GarbageAroundAValidLine",
     [](const std::string& p) {
         writeBytes(p, randomBytes(4096, 2) + "\n[Options]\nConnectString=Linked\n" + randomBytes(4096, 3));
     },
     kLinked},
    {"Huge100MBWithTheLineAtItsEnd",
     [](const std::string& p) {
         // A hole of 100 MB reads as NUL bytes and costs no disk.
         const std::string tail = "\n[Options]\nConnectString=Linked\n";
         std::ofstream out(p, std::ios::binary);
         out.seekp(100 * 1024 * 1024);
         out << tail;
     },
     kLinked},
    {"NulBytesAndInvalidUtf8",
     [](const std::string& p) {
         // Starts with bytes that are no UTF-8, yet no UTF-16 byte-order mark either.
         writeBytes(p, bytes("\xff\xff[Opt\0ions]\n[Options]\nConnectWAV=\xc3\x28\xa0\xa1\0/x.wav\n"
                             "\x80\x80=\x80\xc0\xaf\nConnectString=Linked\0 and junk after a NUL\n"
                             "\0\0\0\0\n\xed\xa0\x80=\xf8\x88\x80\x80\x80\n"));
     },
     kLinked},
    // UTF-16LE with a lone surrogate and an odd last byte: read as far as it goes.
    {"Utf16Damaged",
     [](const std::string& p) {
         std::string text = "\xff\xfe";
         for (char c : std::string("[Options]\r\nConnectString=Linked\r\nBad=")) {
             text += c;
             text += '\0';
         }
         writeBytes(p, text + bytes("\x00\xd8\r\0\n\0x"));
     },
     kLinked},
    {"Fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, kDefaultConnectString},
    {"Directory", [](const std::string& p) { std::filesystem::create_directory(p); }, kDefaultConnectString},
    {"DanglingSymbolicLink",
     [](const std::string& p) { std::filesystem::create_symlink("gone/TAMBLE95.INI", p); }, kDefaultConnectString},
    {"SymbolicLinkLoop", [](const std::string& p) { std::filesystem::create_symlink("TAMBLE95.INI", p); },
     kDefaultConnectString},
};

void PrintTo(const BadSettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadSettingsTest : public ::testing::TestWithParam<BadSettingsCase> {};

TEST_P(BadSettingsTest, ProgramStartsWithWhatCanBeReadAndDefaultsForTheRest)
{
    const BadSettingsCase& c = GetParam();
    DesktopSession session;
    c.make(session.settingsFile());
    const Fingerprint before = fingerprint(session.settingsFile());

    session.startProgram();
    ASSERT_NE(session.waitForWindow(kMainCaption, 15000), 0u) << session.log();

    const bool linked = std::string(c.watched) == kLinked;
    // The other text must not be taken: neither the default where the file set one, nor an empty one.
    const std::string decoy = linked ? "Connected to Decoy" : "Linked up";
    session.openWindow(decoy);
    ASSERT_NE(session.waitForWindow(decoy), 0u);
    std::this_thread::sleep_for(600ms);
    if (const auto early = session.program().wait(0ms))
        FAIL() << "the program ended on \"" << decoy << "\", " << describe(*early) << ":\n" << session.log();

    session.openWindow(linked ? "Linked up" : "Connected to Test");
    const auto status = session.program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not find a window beginning with \"" << c.watched << "\"";
    EXPECT_EQ(exitCode(*status), 0) << describe(*status) << "\n" << session.log();
    EXPECT_TRUE(fingerprint(session.settingsFile()) == before) << "the settings path was changed";
    EXPECT_TRUE(unexpectedLines(session.log(), {systemtest::unplayableSoundLine()}).empty())
        << "unexpected output:\n" << session.log();
}

INSTANTIATE_TEST_SUITE_P(Faults, BadSettingsTest, ::testing::ValuesIn(kBadSettings),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A write that fails ----

std::vector<std::string> listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(entry.path().string() +
                        (entry.is_regular_file() && entry.file_size() < 65536 ? "=" + readFile(entry.path()) : ""));
    std::sort(names.begin(), names.end());
    return names;
}

unsigned long shownWindow(const DesktopSession& session, const std::string& title)
{
    int code = 0;
    const std::string out = session.x({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, &code);
    return code == 0 ? std::strtoul(out.c_str(), nullptr, 10) : 0;
}

TEST(WriteFailure, OptionsOkOnADirectoryShowsTheStopBoxAndChangesNothing)
{
    DesktopSession session;
    std::filesystem::create_directory(session.settingsFile());
    writeBytes(session.settingsFile() + "/kept.txt", "whatever the user keeps here\n");
    const auto before = listing(session.programFolder());

    // Clears AutoClose and types a new text: were either taken in force, a find would show it.
    auto startAndConfirmOptions = [&] {
        session.startProgram();
        const unsigned long main = session.waitForWindow(kMainCaption);
        ASSERT_NE(main, 0u) << session.log();
        ASSERT_TRUE(testsupport::waitFor([&] { return session.wmState(main) == "Iconic"; }, 5s));
        session.activate(main);
        session.keys({"alt+f", "o"});
        ASSERT_NE(session.waitForWindow("Options"), 0u) << "the Options dialog did not open";
        session.keys({"Tab", "Tab", "space", "Tab"});
        session.x({"xdotool", "type", "--delay", "30", "Linked"});
        session.keys({"Return"});
    };
    startAndConfirmOptions();
    if (HasFatalFailure())
        return;

    // Qt's hidden group leader bears the application title too, so only a shown window counts.
    unsigned long box = 0;
    testsupport::waitFor([&] { return (box = shownWindow(session, kStopBoxCaption)) != 0; }, 10s, 20ms);
    ASSERT_NE(box, 0u) << "no stop box appeared:\n" << session.log();
    // A triple click selects the message's text, and X hands a selection to whoever asks.
    session.x({"xdotool", "mousemove", "--window", std::to_string(box), "100", "17", "click", "--repeat", "3",
               "--delay", "80", "1"});
    faulttest::XClient client(session.display());
    std::optional<std::string> text;
    testsupport::waitFor([&] { return (text = client.selectionText("PRIMARY", 500ms)).has_value(); }, 3s);
    ASSERT_TRUE(text.has_value()) << "the stop box's text could not be selected";
    EXPECT_EQ(*text, "Unable to write to " + session.settingsFile() + ".");

    session.activate(box);
    session.keys({"Return"});
    ASSERT_TRUE(testsupport::waitFor([&] { return shownWindow(session, kStopBoxCaption) == 0; }, 5s))
        << "the stop box did not go";
    ASSERT_TRUE(testsupport::waitFor([&] { return shownWindow(session, "Options") == 0; }, 5s))
        << "the Options dialog stayed open";
    EXPECT_EQ(listing(session.programFolder()), before) << "the failed write changed the program's folder";

    // Still watching, with the settings it had: not the typed text, and closing after the alarm.
    Process& linkedUp = session.openWindow("Linked up");
    ASSERT_NE(session.waitForWindow("Linked up"), 0u);
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(session.program().running()) << "the text of the failed write was taken in force";
    Process& connection = session.openWindow("Connected to Test");
    const auto status = session.program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the program stopped watching or took AutoClose from the failed write";
    EXPECT_EQ(exitCode(*status), 0) << describe(*status) << "\n" << session.log();
    EXPECT_TRUE(unexpectedLines(session.log(), {systemtest::unplayableSoundLine()}).empty())
        << "unexpected output:\n" << session.log();

    // The same keys where the file can be written store both settings, so they did reach the dialog.
    linkedUp.stop();
    connection.stop();
    std::filesystem::remove_all(session.settingsFile());
    startAndConfirmOptions();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(testsupport::waitFor([&] { return shownWindow(session, "Options") == 0; }, 5s));
    EXPECT_EQ(readFile(session.settingsFile()), "[Options]\nAutoClose=0\nConnectString=Linked\n");
}

// ---- kill -9 while a setting is written ----

TEST(KilledWhileWriting, SettingsFileIsAlwaysTheOldOrTheNewOne)
{
    constexpr int kKills = 24;
    // How long the key takes to reach the program and the program to write depends on the
    // machine's load. The window widens after a kill that came before the write and narrows after
    // one that came after it, so that the kills keep falling around the write wherever it is.
    double killWindowMicroseconds = 12000;
    const std::string on = "[Options]\r\nAutoClose=1\r\nConnectString=Connected to\r\n; the user's own note\r\n";
    const std::string off = "[Options]\r\nAutoClose=0\r\nConnectString=Connected to\r\n; the user's own note\r\n";

    DesktopSession session;
    session.writeSettings(on);
    std::mt19937 random(7);
    int kept = 0, replaced = 0, midWrite = 0;
    for (int i = 0; i < kKills; ++i) {
        const std::string old = readFile(session.settingsFile());
        const std::string next = old == on ? off : on;

        session.startProgram();
        const unsigned long main = session.waitForWindow(kMainCaption);
        ASSERT_NE(main, 0u) << session.log();
        ASSERT_TRUE(testsupport::waitFor([&] { return session.wmState(main) == "Iconic"; }, 5s));
        session.activate(main);
        session.keys({"alt+f", "o"});
        ASSERT_NE(session.waitForWindow("Options"), 0u) << "the Options dialog did not open in round " << i;
        session.keys({"Tab", "Tab", "space"});

        // The kill goes at a random moment from the key's sending, before, during or after the write.
        Process key({"xdotool", "key", "Return"}, session.env());
        std::this_thread::sleep_for(std::chrono::microseconds(random() % unsigned(killWindowMicroseconds)));
        ::kill(session.program().pid(), SIGKILL);
        ASSERT_TRUE(session.program().wait(5s).has_value());
        key.wait(5s);

        const std::string now = readFile(session.settingsFile());
        ASSERT_TRUE(now == old || now == next) << "round " << i << " left:\n" << now;
        (now == old ? kept : replaced)++;
        killWindowMicroseconds =
            now == old ? std::min(killWindowMicroseconds * 1.5, 1e6) : std::max(killWindowMicroseconds / 1.5, 2000.0);
        // A temporary file left behind shows a kill that came between its creation and its rename.
        for (const auto& entry : std::filesystem::directory_iterator(session.programFolder()))
            if (entry.path().filename().string().starts_with(".TAMBLE95.INI.")) {
                ++midWrite;
                std::filesystem::remove(entry.path());
            }
    }
    std::printf("kills: %d left the old file, %d the new one, %d came in the middle of a write\n", kept,
                replaced, midWrite);
    // Kills only before or only after the write would prove nothing of the moments in between.
    EXPECT_GT(kept, 0);
    EXPECT_GT(replaced, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(session.settingsFile()));
}

} // namespace
