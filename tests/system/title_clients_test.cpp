// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/profile/profile_file.h"
#include "tests/system/desktop_session.h"
#include "tests/support/notification_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using systemtest::DesktopSession;

using testsupport::kMainCaption;

// The clients pick how to store a title from their locale: in a UTF-8 one the X library
// writes COMPOUND_TEXT for text beyond Latin-1. C.UTF-8 comes with Debian's C library.
const std::map<std::string, std::string> kUtf8Locale = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
const std::map<std::string, std::string> kCLocale = {{"LANG", "C"}, {"LC_ALL", "C"}};

struct ClientCase {
    const char* name;
    std::vector<std::string> (*command)(const std::string& title);
    const char* property; // where the client puts the title, as this case means to test it
    const char* type;
    std::string connectString;
    std::string title;    // begins with the ConnectString
    std::string nearMiss; // differs from it in one character beyond ASCII
    const std::map<std::string, std::string>* programLocale = &kUtf8Locale;
    // How xdotool finds the windows where it reads the title otherwise than we do.
    const char* titlePattern = nullptr;
    const char* nearMissPattern = nullptr;
    // The settings file saved as UTF-16LE with its byte-order mark, as Notepad saves "Unicode".
    bool utf16Settings = false;
};

std::ostream& operator<<(std::ostream& out, const ClientCase& c)
{
    return out << c.name;
}

std::vector<std::string> xmessage(const std::string& title)
{
    return {"xmessage", "-title", title, "-geometry", "+300+200", "a window"};
}

std::vector<std::string> xterm(const std::string& title)
{
    return {"xterm", "-T", title, "-geometry", "40x5+300+200", "-e", "sleep", "300"};
}

std::vector<std::string> zenity(const std::string& title)
{
    return {"zenity", "--info", "--title", title, "--text", "a window"};
}

std::vector<std::string> xev(const std::string& title)
{
    return {"xev", "-name", title, "-geometry", "200x100+300+200"};
}

const ClientCase kCases[] = {
    // Ō is 0xD2 of ISO 8859-4, Ò the same byte in Latin-1: only the switch tells them apart.
    {"XmessageCompoundText", xmessage, "WM_NAME", "COMPOUND_TEXT", "Connected to Ōsaka", "Connected to Ōsaka VPN",
     "Connected to Òsaka VPN"},
    {"XtermCompoundTextUtf16Settings", xterm, "WM_NAME", "COMPOUND_TEXT", "Подключено к", "Подключено к сети",
     "Подключено х сети", &kUtf8Locale, nullptr, nullptr, true},
    // JIS X 0208 in compound text, found by a program started in the C locale.
    {"XmessageJapaneseProgramInCLocale", xmessage, "WM_NAME", "COMPOUND_TEXT", "東京に接続", "東京に接続しました",
     "東京へ接続しました", &kCLocale},
    {"ZenityNetWmName", zenity, "_NET_WM_NAME", "UTF8_STRING", "Συνδέθηκε με", "Συνδέθηκε με το δίκτυο",
     "Συνδέθηκε μα το δίκτυο"},
    // xev writes the UTF-8 bytes of its argument into a STRING, which xdotool reads as Latin-1.
    {"XevUtf8InString", xev, "WM_NAME", "STRING", "Connected to Café", "Connected to Café Wien",
     "Connected to Cafè Graz", &kUtf8Locale, "^Connected to Caf.* Wien$", "^Connected to Caf.* Graz$"},
};

// The first window whose title, as xdotool reads it, matches the pattern (or is exactly the title).
unsigned long waitForTitle(const DesktopSession& session, const std::string& title, const char* pattern)
{
    if (!pattern)
        return session.waitForWindow(title);
    unsigned long id = 0;
    auto environment = session.env();
    environment["LC_ALL"] = "C.UTF-8";
    testsupport::waitFor(
        [&] {
            int code = 0;
            const std::string out = testsupport::runCommand({"xdotool", "search", "--name", pattern}, &code, environment);
            id = code == 0 ? std::strtoul(out.c_str(), nullptr, 10) : 0;
            return id != 0;
        },
        10s, 20ms);
    return id;
}

class TitleClients : public ::testing::TestWithParam<ClientCase> {};

// The near miss is shown first and must not end the watch; the title itself then must.
TEST_P(TitleClients, FindsTheTitleAndNotTheNearMiss)
{
    const ClientCase& c = GetParam();
    if (testsupport::runCommand({"locale", "-a"}).find("C.utf8") == std::string::npos)
        GTEST_SKIP() << "the C.UTF-8 locale is missing, so the clients would not store their titles as meant";
    if (!testsupport::commandExists(c.command("")[0]))
        GTEST_SKIP() << c.command("")[0] << " is not installed (see scripts/packages.sh)";

    DesktopSession session(DesktopSession::Sound::None);
    // Without a sound server the alarm is not heard, and the program ends once this has the notice.
    session.startSessionBus();
    testsupport::NotificationServer notices(session.env().at("DBUS_SESSION_BUS_ADDRESS"));
    const std::string settings = "[Options]\r\nConnectString=" + c.connectString + "\r\n";
    session.writeSettings(c.utf16Settings ? profile::encodeFile(profile::Encoding::Utf16LE, settings).value() : settings);
    session.startProgram(*c.programLocale);
    const unsigned long main = session.waitForWindow(kMainCaption);
    ASSERT_NE(main, 0u) << session.log();
    ASSERT_TRUE(session.waitManaged(main));

    session.openClient(c.command(c.nearMiss), kUtf8Locale);
    const unsigned long nearMiss = waitForTitle(session, c.nearMiss, c.nearMissPattern);
    ASSERT_NE(nearMiss, 0u) << "the near miss did not show";
    ASSERT_TRUE(session.waitManaged(nearMiss));
    std::this_thread::sleep_for(1500ms); // fifteen ticks
    ASSERT_TRUE(session.program().running()) << "the near miss was taken for the title: " << session.log();

    session.openClient(c.command(c.title), kUtf8Locale);
    const unsigned long window = waitForTitle(session, c.title, c.titlePattern);
    ASSERT_NE(window, 0u) << "the window did not show";
    EXPECT_EQ(session.propertyType(window, c.property), c.type) << "the client stored its title another way";
    if (std::string(c.property) == "WM_NAME") {
        EXPECT_EQ(session.propertyType(window, "_NET_WM_NAME"), "") << "the client set _NET_WM_NAME as well";
    }

    const auto status = session.program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the title was not found";
    // Without a sound server the find shows as the program's word that it cannot play, and as
    // the status of an alarm that was not heard.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3) << "status " << *status << ": " << session.log();
    EXPECT_NE(session.log().find("cannot play the alarm"), std::string::npos) << session.log();
    EXPECT_EQ(notices.notices().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Program, TitleClients, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
