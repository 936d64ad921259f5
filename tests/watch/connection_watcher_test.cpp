// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/desktop_api.h"
#include "tests/support/fake_desktop.h"
#include "watch/connection_watcher.h"
#include "watch/watch_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::FakeSoundPlayer;
using testsupport::FakeWindowList;
using Window = FakeWindowList::Window;

// Drives the watch through its timer tick over a fake desktop and checks which windows are looked
// at, what sound is played and whether the host is told to stop the timer or to close. A fixture
// test fills the window list, adjusts the settings where it needs to, ticks one or more times,
// then reads the global flags and the counts that the fakes and the host have kept. The flags
// outlive a fixture, so they are cleared before each of its tests. The last test needs no desktop
// and exercises CopyShortText alone.
class RecordingHost final : public watch::TickHost {
public:
    int timerStops = 0;
    int closes = 0;
    void stopTimer() override { ++timerStops; }
    void closeMainWindow() override { ++closes; }
};

// A main window's worth of watch state over a fake desktop, reset for every test.
class WatchFixture : public ::testing::Test {
protected:
    FakeWindowList windows;
    FakeSoundPlayer sound;
    // Must stay below the two fakes it is given: members are built in this order and destroyed in
    // reverse, so both exist for as long as it does.
    platform::ScopedDesktop desktop{windows, sound};
    RecordingHost host;
    SettingsInForce settings;

    void SetUp() override
    {
        watch::ClearWatchFlags();
        std::strcpy(settings.ConnectWAV, "/sounds/alarm.wav");
        std::strcpy(settings.ConnectString, "Connected to");
        settings.AutoClose = true;
    }
    void setConnectString(const std::string& text) { CopyShortText(settings.ConnectString, text.data(), text.size()); }
    void tick() { watch::Timer1Timer(host, settings); }
};

struct FindCase {
    const char* name;
    std::string connectString;
    std::vector<Window> windows;
    bool found;
};

class TitleTest : public WatchFixture, public ::testing::WithParamInterface<FindCase> {};

TEST_P(TitleTest, OneTickFindsExactlyTheMatchingVisibleWindows)
{
    const FindCase& c = GetParam();
    setConnectString(c.connectString);
    windows.windows = c.windows;
    tick();
    EXPECT_EQ(ConnectionFound, c.found);
    EXPECT_EQ(sound.played.size(), c.found ? 1u : 0u);
    // A tick walks the window list once whether or not it finds a match.
    EXPECT_EQ(windows.walks, 1);
}

// The connect string must match the start of the title byte for byte: "Connected" is too short for
// "Connected to", and a leading blank or a small c fails too. The 5013-byte title still matches,
// because the 12 bytes that count lie at its beginning.
INSTANTIATE_TEST_SUITE_P(
    Titles, TitleTest,
    ::testing::Values(
        FindCase{"EmptyConnectStringTakesFirstVisibleWindow", "", {{"", false}, {"", true}}, true},
        FindCase{"EmptyConnectStringNeedsAVisibleWindow", "", {{"Editor", false}}, false},
        FindCase{"ExactTitle", "Connected to", {{"Connected to", true}}, true},
        FindCase{"TitleWithConnectionName", "Connected to", {{"Connected to My ISP", true}}, true},
        FindCase{"OtherLetterCase", "Connected to", {{"connected to My ISP", true}}, false},
        FindCase{"LeadingBlank", "Connected to", {{" Connected to My ISP", true}}, false},
        FindCase{"ShorterTitleThatBeginsIt", "Connected to", {{"Connected", true}}, false},
        FindCase{"InvisibleMatchOnly", "Connected to", {{"Connected to X", false}}, false},
        FindCase{"InvisibleMatchThenVisibleOne", "Connected to",
                 {{"Connected to X", false}, {"Text", true}, {"Connected to Y", true}}, true},
        FindCase{"MultiByteTitle", "Verbunden mit", {{"Verbunden mit Straße", true}}, true},
        FindCase{"TitleCutAt999Bytes", "Connected to", {{"Connected to " + std::string(5000, 'x'), true}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WatchFixture, VisibilityIsAskedOnlyForMatchingTitlesAndTheWalkEndsAtTheFind)
{
    windows.windows = {{"Terminal", true}, {"Connected to A", false}, {"Connected to B", true}, {"Connected to C", true}};
    tick();
    // The handles are positions in the list. Window 0 fails on its title, so its visibility is not
    // asked; 1 matches but is hidden, so the walk goes on; 2 is the find, and 3 is never tested.
    EXPECT_EQ(windows.visibilityAsked, (std::vector<platform::HWND>{1, 2}));
    EXPECT_EQ(windows.tested, (std::vector<platform::HWND>{0, 1, 2}));
    ASSERT_EQ(sound.played.size(), 1u); // two visible matches, one sound
    EXPECT_EQ(sound.played[0], "/sounds/alarm.wav");
}

TEST_F(WatchFixture, AutoCloseAtTheFindClosesInTheSameTickWithoutStoppingTheTimer)
{
    windows.windows = {{"Connected to ISP", true}};
    tick();
    EXPECT_TRUE(CloseRequested);
    EXPECT_EQ(host.closes, 1);
    EXPECT_EQ(host.timerStops, 0);
}

TEST_F(WatchFixture, WithoutAutoCloseTheNextTickStopsTheTimerAndNothingIsAnnouncedAgain)
{
    settings.AutoClose = false;
    windows.windows = {{"Connected to ISP", true}};
    tick();
    EXPECT_TRUE(ConnectionFound);
    EXPECT_FALSE(CloseRequested);
    EXPECT_EQ(host.timerStops, 0);

    // Turning AutoClose on after the find closes nothing, and a second connection is not announced.
    settings.AutoClose = true;
    windows.windows.push_back({"Connected to Other ISP", true});
    tick();
    tick();
    // Both ticks after the find ask for the stop, since this host only counts the calls and the
    // test goes on ticking. Neither walks the windows again, which is why the second connection
    // stays silent.
    EXPECT_EQ(host.timerStops, 2);
    EXPECT_EQ(host.closes, 0);
    EXPECT_EQ(windows.walks, 1);
    EXPECT_EQ(sound.played.size(), 1u);
}

TEST_F(WatchFixture, NoMatchWalksAgainEveryTickAndSeesAChangedConnectString)
{
    windows.windows = {{"Verbunden mit ISP", true}};
    tick();
    tick();
    EXPECT_EQ(windows.walks, 2);
    EXPECT_FALSE(ConnectionFound);

    // Settings are read afresh at each tick, so the same window matches now. AutoClose is still on
    // from SetUp, hence the one close.
    setConnectString("Verbunden mit");
    tick();
    EXPECT_TRUE(ConnectionFound);
    EXPECT_EQ(host.closes, 1);
}

TEST_F(WatchFixture, AnEmptySoundPathStillEndsTheWatch)
{
    settings.ConnectWAV[0] = '\0';
    settings.AutoClose = false;
    windows.windows = {{"Connected to ISP", true}};
    tick();
    tick();
    // The player is called even with an empty path, and the find counts all the same: the second
    // tick stops the timer.
    EXPECT_EQ(sound.played, (std::vector<std::string>{""}));
    EXPECT_EQ(host.timerStops, 1);
}

TEST(ShortText, CutsAt255BytesWithoutSplittingACharacter)
{
    char buffer[kShortTextSize];
    std::string ascii(300, 'a');
    CopyShortText(buffer, ascii.data(), ascii.size());
    EXPECT_EQ(std::strlen(buffer), 255u);

    // The two-byte character would fill bytes 255 and 256. Keeping 255 bytes would leave half of
    // it, so the copy ends at 254. The "b" is a literal of its own because it is a hex digit and
    // would otherwise be read as part of the escape before it.
    std::string umlauts = std::string(254, 'a') + "\xC3\xA4" + "b"; // "ä" straddles byte 255
    CopyShortText(buffer, umlauts.data(), umlauts.size());
    EXPECT_EQ(std::string(buffer), std::string(254, 'a'));
}

} // namespace
