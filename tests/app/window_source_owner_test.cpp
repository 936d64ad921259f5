// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The owner of the window source: what it switches to, and what it says, when the start-up
// choice fell back, the own-window check finds the source blind, the source says that it does not
// serve for now (and serves again), and the source is lost.
#include "app/window_source_owner.h"
#include "platform/desktop_api.h"
#include "platform/notify/fake_notifier.h"
#include "tests/support/fake_desktop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

// A list of one window, named after its source, that can be made to have lost its connection.
class NamedList final : public platform::WindowList {
public:
    explicit NamedList(std::string title)
        : m_title(std::move(title))
    {
    }
    void enumWindows(platform::WNDENUMPROC proc, platform::LPARAM lParam) override
    {
        if (!lost)
            proc(0, lParam);
    }
    int windowText(platform::HWND, char* buffer, int count) override
    {
        return std::snprintf(buffer, static_cast<std::size_t>(count), "%s", m_title.c_str());
    }
    bool isWindowVisible(platform::HWND) override { return true; }
    bool connectionLost() const override { return lost; }
    std::string lostMessage() const override
    {
        return lost ? "The Wayland compositor \"w-1\" went away (Broken pipe); nothing can be watched any more." : "";
    }

    bool lost = false;

private:
    std::string m_title;
};

app::WindowSource source(const std::string& name, std::string notice = {})
{
    std::optional<app::DesktopNotice> desktopNotice;
    if (!notice.empty())
        desktopNotice = app::xwaylandOnlyNotice();
    return {std::make_unique<NamedList>(name), name, std::move(notice), std::move(desktopNotice)};
}

// The title of the one window that a walk of the installed list finds: which list the watcher sees.
std::string walked()
{
    std::string title;
    platform::EnumWindows(
        [](platform::HWND window, platform::LPARAM lParam) {
            char text[64];
            platform::GetWindowText(window, text, sizeof text);
            *reinterpret_cast<std::string*>(lParam) = text;
            return 0;
        },
        reinterpret_cast<platform::LPARAM>(&title));
    return title;
}

// Runs inside in the middle of a walk of the installed list, as an event loop inside a walk would
// run, and then reads the title of the window in hand: which list that walk goes through after it.
std::string walkedAfter(const std::function<void()>& inside)
{
    struct During {
        const std::function<void()>& inside;
        std::string title;
    } during{inside, {}};
    platform::EnumWindows(
        [](platform::HWND window, platform::LPARAM lParam) {
            auto* d = reinterpret_cast<During*>(lParam);
            d->inside();
            char text[64];
            platform::GetWindowText(window, text, sizeof text);
            d->title = text;
            return 0;
        },
        reinterpret_cast<platform::LPARAM>(&during));
    return during.title;
}

// What the code under it writes to standard error, for as long as it lives.
class CapturedStderr {
public:
    CapturedStderr()
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~CapturedStderr()
    {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        std::fclose(m_file);
    }
    std::string text() const
    {
        std::fflush(stderr);
        std::rewind(m_file);
        std::string all;
        char chunk[512];
        while (std::size_t n = std::fread(chunk, 1, sizeof chunk, m_file))
            all.append(chunk, n);
        return all;
    }

private:
    int m_saved = -1;
    std::FILE* m_file = nullptr;
};

enum class Event {
    None,
    BlindListingNothing,
    BlindListingOthers,
    Lost,
    LostTwice,
    LostDuringAWalk, // found lost by a walk inside a walk, with the event loop running in the outer one
    StopsServing,
    StopsAndServesAgain,
    ServesAgainDuringAWalk, // the event loop runs inside a walk of the mirror and hears it
    StopsThenMirrorLost,    // and then the source that rested says it serves again
};

const std::string kRefusedLine = "The extension refused this program. Only windows under XWayland can be seen.";
const std::string kServesLine = "The extension is enabled again.";

struct OwnerCase {
    const char* name;
    // What each opening gives, in turn: a source's name, or "" for a failure.
    std::vector<std::string> opens;
    std::string startNotice; // the fallback the start-up choice took
    Event event;
    bool fallbackOpens;        // whether the X11 mirror can be opened
    const char* expectedSource; // what the watcher walks in the end, or "" once the owner gave up
    std::vector<std::string> expectedLines; // a piece of each line said, in order
    std::vector<std::string> expectedNotices; // summaries told on the desktop
    int expectedChanges;
    bool stopsServingAtOpening = false; // the first source says while it opens that it does not serve
};

app::ServingNews stops()
{
    return {false, kRefusedLine, app::gnomeExtensionNotice(app::GnomeExtensionTrouble::Refused)};
}

app::ServingNews serves()
{
    return {true, kServesLine, std::nullopt};
}

void PrintTo(const OwnerCase& c, std::ostream* os)
{
    *os << c.name;
}

class OwnerCases : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(OwnerCases, SwitchesToAndSays)
{
    const OwnerCase& c = GetParam();
    int argc = 1;
    char name[] = "window_source_owner_test";
    char* argv[] = {name, nullptr};
    QCoreApplication qapp(argc, argv);
    platform::FakeNotifier notifier;
    app::DesktopNotices notices(notifier);
    testsupport::FakeSoundPlayer sound;

    std::deque<std::string> opens(c.opens.begin(), c.opens.end());
    bool first = true;
    // Where each opened source says whether it serves, in the order of the openings.
    std::vector<app::ServingHandler> serving;
    auto open = [&](app::WindowSourceKind, const app::SayLine&, const app::ServingHandler& handler) {
        if (opens.empty())
            throw std::runtime_error("no more openings");
        const std::string next = opens.front();
        opens.pop_front();
        if (next.empty())
            throw std::runtime_error("The Wayland compositor \"w-1\" refuses the connection.");
        const bool start = std::exchange(first, false);
        serving.push_back(handler);
        if (start && c.stopsServingAtOpening)
            handler(stops());
        return source(next, start ? c.startNotice : std::string());
    };
    auto fallback = [&](const std::string& why) {
        if (!c.fallbackOpens)
            throw std::runtime_error(why + " Nor can XWayland windows be watched instead: no X server.");
        return source("x11", why + " Only windows under XWayland can be seen.");
    };

    CapturedStderr err;
    app::WindowSourceOwner owner(app::WindowSourceKind::Auto, sound, &notices, open, fallback);
    int changes = 0;
    owner.onChanged([&] { ++changes; });
    std::string givenUp;
    owner.onGivenUp([&](const std::string& line) { givenUp = line; });
    owner.start();

    const auto waitForSwaps = [&] {
        QElapsedTimer clock;
        clock.start();
        while ((owner.reconnecting() || owner.list().connectionLost()) && givenUp.empty() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    switch (c.event) {
    case Event::None:
        break;
    case Event::StopsServing:
        serving.back()(stops());
        break;
    case Event::StopsAndServesAgain:
        serving.back()(stops());
        serving.back()(serves());
        break;
    case Event::ServesAgainDuringAWalk: {
        serving.back()(stops());
        const std::string after = walkedAfter([&] {
            serving.back()(serves());
            QCoreApplication::processEvents();
        });
        EXPECT_EQ(after, "x11") << "the list was swapped inside the walk";
        QElapsedTimer clock;
        clock.start();
        while (walked() != "gnome" && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        break;
    }
    case Event::LostDuringAWalk: {
        const std::string after = walkedAfter([&] {
            static_cast<NamedList&>(owner.list()).lost = true;
            walked(); // the inner walk reports the loss
            // Long past the first try to open it again.
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 400)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        });
        EXPECT_EQ(after, "wlroots") << "the list was swapped inside the walk";
        waitForSwaps();
        break;
    }
    case Event::StopsThenMirrorLost:
        serving.back()(stops());
        static_cast<NamedList&>(owner.list()).lost = true;
        walked();
        waitForSwaps();
        // The source that rested behind the mirror is gone with it: what it still says is not heard.
        serving.front()(serves());
        serving.front()(stops());
        break;
    case Event::BlindListingNothing:
        owner.ownWindowUnseen(true);
        owner.ownWindowUnseen(true); // a second verdict falls back no further
        break;
    case Event::BlindListingOthers:
        owner.ownWindowUnseen(false);
        break;
    case Event::Lost:
    case Event::LostTwice:
        for (int loss = c.event == Event::LostTwice ? 2 : 1; loss > 0; --loss) {
            static_cast<NamedList&>(owner.list()).lost = true;
            walked(); // the walk that finds the loss reports it
            walked(); // and a second one does not report it again
            waitForSwaps();
        }
        break;
    }

    const std::string lines = err.text();
    if (*c.expectedSource)
        EXPECT_EQ(walked(), c.expectedSource) << lines;
    else
        EXPECT_FALSE(givenUp.empty()) << lines;
    EXPECT_EQ(changes, c.expectedChanges);
    std::vector<std::string> said;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);)
        said.push_back(line);
    ASSERT_EQ(said.size(), c.expectedLines.size()) << lines;
    for (std::size_t i = 0; i < said.size(); ++i) {
        EXPECT_TRUE(said[i].starts_with("tamble95: ")) << said[i];
        EXPECT_NE(said[i].find(c.expectedLines[i]), std::string::npos) << said[i];
    }
    std::vector<std::string> told;
    for (const auto& notice : notifier.notices)
        told.push_back(notice.summary);
    EXPECT_EQ(told, c.expectedNotices);
}

const std::string kXWaylandOnly = "Tamble95 sees only XWayland windows on this desktop";
const std::string kUnseen = "Tamble95 may not see the connection window";
const std::string kLostNotice = "Tamble95 lost the desktop's window list for a moment";
const std::string kRefusedNotice = app::gnomeExtensionNotice(app::GnomeExtensionTrouble::Refused).summary;
const std::string kBlindWlroots = "The window source \"wlroots\" does not list even Tamble's own window";
const std::string kAgain =
    "tamble95: The Wayland compositor \"w-1\" ended Tamble's connection (Broken pipe); connecting to it again.";

INSTANTIATE_TEST_SUITE_P(
    WindowSourceOwner, OwnerCases,
    ::testing::Values(
        OwnerCase{"StartUpFallbackIsSaidAndKept", {"x11"}, "No list here.", Event::None, true, "x11",
                  {"No list here."}, {kXWaylandOnly}, 0},
        OwnerCase{"SourceListingNothingFallsBackOnce", {"wlroots"}, "", Event::BlindListingNothing, true, "x11",
                  {"may not be seen either. It lists no window at all. Only windows under XWayland can be seen.",
                   "The window source \"x11\" does not list even Tamble's own window"},
                  {kXWaylandOnly, kUnseen}, 1},
        OwnerCase{"SourceListingOthersIsKept", {"wlroots"}, "", Event::BlindListingOthers, true, "wlroots",
                  {kBlindWlroots}, {kUnseen}, 0},
        OwnerCase{"BlindSourceWithoutXWaylandIsKeptAndSaysWhy", {"wlroots"}, "", Event::BlindListingNothing, false,
                  "wlroots", {"It lists no window at all. Nor can XWayland windows be watched instead", kBlindWlroots},
                  {kUnseen}, 0},
        OwnerCase{"LostSourceIsOpenedAgain", {"wlroots", "wlroots"}, "", Event::Lost, true, "wlroots", {kAgain},
                  {kLostNotice}, 1},
        OwnerCase{"SourceLostAgainAfterItWasOpenedAgainIsOpenedAgainToo", {"wlroots", "wlroots", "wlroots"}, "",
                  Event::LostTwice, true, "wlroots", {kAgain, kAgain}, {kLostNotice}, 2},
        OwnerCase{"SourceLostDuringAWalkIsOpenedAgainAfterIt", {"wlroots", "ext"}, "", Event::LostDuringAWalk, true,
                  "ext", {kAgain}, {kLostNotice}, 1},
        OwnerCase{"LostSourceOpenedAgainOnTheLastTry", {"ext", "", "", "ext"}, "", Event::Lost, true, "ext", {kAgain},
                  {kLostNotice}, 1},
        OwnerCase{"LostSourceThatCannotBeOpenedFallsBackToXWayland", {"wlroots", "", "", "", ""}, "", Event::Lost,
                  true, "x11",
                  {kAgain, "(Broken pipe), and it cannot be opened again: The Wayland compositor \"w-1\" refuses the "
                           "connection. Only windows under XWayland can be seen."},
                  {kXWaylandOnly}, 1},
        OwnerCase{"LostSourceWithNothingLeftGivesUp", {"wlroots", "", "", "", ""}, "", Event::Lost, false, "",
                  {kAgain}, {}, 0},
        // The GNOME list away or refusing: the mirror is walked, and the list kept to be taken back.
        OwnerCase{"SourceNotServingAtOpeningIsRestedBehindTheMirror", {"gnome"}, "", Event::None, true, "x11",
                  {kRefusedLine}, {kRefusedNotice}, 1, true},
        OwnerCase{"SourceThatStopsServingIsRestedBehindTheMirror", {"gnome"}, "", Event::StopsServing, true, "x11",
                  {kRefusedLine}, {kRefusedNotice}, 1},
        OwnerCase{"SourceServingAgainIsTakenBackWithoutOpeningAgain", {"gnome"}, "", Event::StopsAndServesAgain, true,
                  "gnome", {kRefusedLine, kServesLine}, {kRefusedNotice}, 2},
        OwnerCase{"SourceServingAgainDuringAWalkIsTakenBackAfterIt", {"gnome"}, "", Event::ServesAgainDuringAWalk,
                  true, "gnome", {kRefusedLine, kServesLine}, {kRefusedNotice}, 2},
        OwnerCase{"SourceNotServingWithoutXWaylandIsKeptAndSaysWhy", {"gnome"}, "", Event::StopsServing, false,
                  "gnome", {kRefusedLine + " Nor can XWayland windows be watched instead"}, {kRefusedNotice}, 0},
        OwnerCase{"RestingSourceIsNotHeardOnceTheLostMirrorIsReplaced", {"gnome", "gnome"}, "",
                  Event::StopsThenMirrorLost, true, "gnome", {kRefusedLine, kAgain}, {kRefusedNotice, kLostNotice},
                  2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
