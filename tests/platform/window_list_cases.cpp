// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "tests/platform/window_list_cases.h"

#include "platform/news_watch.h"
#include "tests/platform/gnome/gnome_test_session.h"
#include "tests/support/process.h"
#include "tests/support/walk.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <stdexcept>

namespace listcases {
namespace {

using namespace std::chrono_literals;
using platform::HWND;

struct Entry {
    std::function<std::unique_ptr<ListSource>()> make;
    std::unique_ptr<ListSource> source;
    std::string failure; // why the desktop could not be started, once tried
};

std::map<std::string, Entry>& registry()
{
    static std::map<std::string, Entry> entries;
    return entries;
}

std::vector<std::string> sourceNames()
{
    std::vector<std::string> names;
    for (const auto& [name, entry] : registry())
        names.push_back(name);
    return names;
}

// Desktops go before the process ends, while what they need is still there.
class ReleaseSources final : public ::testing::Environment {
public:
    void TearDown() override
    {
        for (auto& [name, entry] : registry())
            entry.source.reset();
    }
};
const auto* const g_release = ::testing::AddGlobalTestEnvironment(new ReleaseSources);

struct Seen {
    std::string title;
    bool visible = false;
    int times = 0;
};
using Walk = std::map<HWND, Seen>;

// One walk the way the watcher makes it: a title read into 1000 bytes, visibility asked.
Walk walk(platform::WindowList& list)
{
    Walk seen;
    testsupport::walkWindows(list, [&](HWND w, const std::string& title, bool visible) {
        Seen& s = seen[w];
        s.title = title;
        s.visible = visible;
        ++s.times;
    });
    return seen;
}

const Seen* findTitle(const Walk& w, const std::string& title)
{
    for (const auto& [id, seen] : w) {
        if (seen.title == title)
            return &seen;
    }
    return nullptr;
}

// Walks every 10 ms, as ticks would but faster, until a walk satisfies pred; returns that walk.
template <typename Pred>
std::optional<Walk> walkUntil(platform::WindowList& list, Pred pred, std::chrono::milliseconds timeout = 5s)
{
    std::optional<Walk> found;
    testsupport::waitFor(
        [&] {
            Walk w = walk(list);
            if (!pred(w))
                return false;
            found = std::move(w);
            return true;
        },
        timeout, 10ms);
    return found;
}

// The program's loop around a list, without its tick: the list's news read as the program reads
// it, and for news one walk in the loop's next turn, armed once however often news is told, as
// the main window's early walk. So every walk here is one that news brought.
class NewsLoop {
public:
    explicit NewsLoop(platform::WindowList& list)
        : m_list(list)
    {
        gnometest::ensureApplication();
        m_walkSoon.setSingleShot(true);
        m_walkSoon.setInterval(0);
        QObject::connect(&m_walkSoon, &QTimer::timeout, [this] {
            m_last = walk(m_list);
            ++m_walks;
            if (m_onWalk)
                m_onWalk();
        });
        m_watch = std::make_unique<platform::NewsWatch>(m_list, [this] {
            ++m_news;
            if (!m_walkSoon.isActive())
                m_walkSoon.start();
        });
    }

    // Runs the loop until a walk satisfies pred; false when none did within the timeout.
    template <typename Pred>
    bool runUntilWalked(Pred pred, std::chrono::milliseconds timeout = 10s)
    {
        QEventLoop loop;
        bool met = false;
        m_onWalk = [&] {
            if (pred(m_last)) {
                met = true;
                loop.quit();
            }
        };
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        loop.exec();
        m_onWalk = nullptr;
        return met;
    }
    // Runs the loop for this long, whatever comes.
    void runFor(std::chrono::milliseconds time)
    {
        QEventLoop loop;
        QTimer::singleShot(time, &loop, &QEventLoop::quit);
        loop.exec();
    }

    int news() const { return m_news; }
    int walks() const { return m_walks; }
    const Walk& lastWalk() const { return m_last; }

private:
    platform::WindowList& m_list;
    QTimer m_walkSoon;
    std::unique_ptr<platform::NewsWatch> m_watch;
    std::function<void()> m_onWalk;
    Walk m_last;
    int m_news = 0;
    int m_walks = 0;
};

// A walk that shows a visible window of this title.
auto showsVisible(const std::string& title)
{
    return [title](const Walk& w) {
        const Seen* s = findTitle(w, title);
        return s && s->visible;
    };
}

std::string repeatTo(const std::string& unit, std::size_t bytes)
{
    std::string s;
    while (s.size() < bytes)
        s += unit;
    return s;
}

class WindowListCases : public ::testing::TestWithParam<std::string> {
protected:
    ListSource* m_source = nullptr;

    void SetUp() override
    {
        Entry& entry = registry().at(GetParam());
        if (!entry.source && entry.failure.empty()) {
            try {
                entry.source = entry.make();
            } catch (const std::exception& e) {
                entry.failure = e.what();
            }
        }
        // A desktop that cannot start is a failure, not a skip: every one of them runs here.
        ASSERT_TRUE(entry.source) << GetParam() << ": " << entry.failure;
        m_source = entry.source.get();
    }
};

struct TitleCase {
    const char* name;
    std::string title;    // as the application sets it
    std::string reported; // as the walk must report it
};

const std::vector<TitleCase>& titleCases()
{
    static const std::vector<TitleCase> cases = [] {
        // Nearly 4,000 bytes of three-byte characters, the most that one Wayland message can
        // carry: the cut at 999 falls on a character boundary.
        const std::string longTitle = "Connected to " + repeatTo("\xE2\x82\xAC", 3960);
        std::string cut = longTitle.substr(0, 999);
        while ((static_cast<unsigned char>(longTitle[cut.size()]) & 0xC0) == 0x80)
            cut.pop_back();
        return std::vector<TitleCase>{
            {"Ascii", "Connected to Test ISP", "Connected to Test ISP"},
            {"Utf8", "Подключено к Сети — Ōsaka", "Подключено к Сети — Ōsaka"},
            {"Blanks", "  Connected to  ", "  Connected to  "},
            {"LongCutOnACharacter", longTitle, cut},
        };
    }();
    return cases;
}

TEST_P(WindowListCases, WindowsShownBeforeAndAfterTheListOpensAreReportedWithTheirTitles)
{
    auto before = m_source->openWindow("Shown before the list");
    auto list = m_source->openList();
    for (const TitleCase& c : titleCases()) {
        SCOPED_TRACE(c.name);
        const std::string reported = m_source->reportedTitle(c.reported);
        auto window = m_source->openWindow(c.title);
        auto seen = walkUntil(*list, [&](const Walk& w) { return findTitle(w, reported) != nullptr; });
        ASSERT_TRUE(seen) << "never reported";
        const Seen* s = findTitle(*seen, reported);
        EXPECT_TRUE(s->visible);
        EXPECT_EQ(s->times, 1) << "reported more than once in one walk";
        EXPECT_NE(findTitle(*seen, "Shown before the list"), nullptr);
        window->close();
    }
}

TEST_P(WindowListCases, RetitledIntoAMatchIsSeenAndTheOldTitleIsGone)
{
    auto list = m_source->openList();
    auto window = m_source->openWindow("Dialling...");
    ASSERT_TRUE(walkUntil(*list, [](const Walk& w) { return findTitle(w, "Dialling...") != nullptr; }));
    window->setTitle("Connected to Retitled ISP");
    auto seen = walkUntil(*list, [](const Walk& w) { return findTitle(w, "Connected to Retitled ISP") != nullptr; });
    ASSERT_TRUE(seen);
    EXPECT_EQ(findTitle(*seen, "Dialling..."), nullptr);
    window->close();
}

TEST_P(WindowListCases, ClosedWindowIsNotReported)
{
    auto list = m_source->openList();
    auto window = m_source->openWindow("Connected to Closed ISP");
    ASSERT_TRUE(walkUntil(*list, [](const Walk& w) { return findTitle(w, "Connected to Closed ISP") != nullptr; }));
    window->close();
    // The desktop tells of changes in order: once the window opened after the close shows,
    // the closed one must already be gone.
    auto marker = m_source->openWindow("Opened after the close");
    auto seen = walkUntil(*list, [](const Walk& w) { return findTitle(w, "Opened after the close") != nullptr; });
    ASSERT_TRUE(seen);
    EXPECT_EQ(findTitle(*seen, "Connected to Closed ISP"), nullptr);
    marker->close();
}

TEST_P(WindowListCases, MinimizedWindowStillCounts)
{
    const std::string why = m_source->cannotMinimize();
    if (!why.empty())
        GTEST_SKIP() << why;
    auto list = m_source->openList();
    auto window = m_source->openWindow("Connected to Minimized ISP");
    ASSERT_TRUE(walkUntil(*list, [](const Walk& w) { return findTitle(w, "Connected to Minimized ISP") != nullptr; }));
    window->minimize();
    auto marker = m_source->openWindow("Opened after the minimize");
    auto seen = walkUntil(*list, [](const Walk& w) { return findTitle(w, "Opened after the minimize") != nullptr; });
    ASSERT_TRUE(seen);
    const Seen* s = findTitle(*seen, "Connected to Minimized ISP");
    ASSERT_NE(s, nullptr) << "a minimized window must stay in the list";
    EXPECT_TRUE(s->visible);
    marker->close();
    window->close();
}

TEST_P(WindowListCases, WalkEndsAtTheFirstZeroAnswer)
{
    auto list = m_source->openList();
    auto a = m_source->openWindow("First of two");
    auto b = m_source->openWindow("Second of two");
    ASSERT_TRUE(walkUntil(*list, [](const Walk& w) {
        return findTitle(w, "First of two") != nullptr && findTitle(w, "Second of two") != nullptr;
    }));
    int calls = 0;
    list->enumWindows(
        [](HWND, platform::LPARAM lParam) {
            ++*reinterpret_cast<int*>(lParam);
            return 0;
        },
        reinterpret_cast<platform::LPARAM>(&calls));
    EXPECT_EQ(calls, 1);
    a->close();
    b->close();
}

// No tick runs in these: a window is walked before a tick would come only when news brings it.
TEST_P(WindowListCases, QuietDesktopTellsNoNewsAndAShownOrRetitledWindowIsWalkedOnNews)
{
    auto list = m_source->openList();
    NewsLoop loop(m_source->newsOf(*list));
    // Three ticks' time of a desktop where nothing happens.
    loop.runFor(300ms);
    EXPECT_EQ(loop.news(), 0);
    EXPECT_EQ(loop.walks(), 0);

    const std::string shown = m_source->reportedTitle("Connected to News ISP");
    auto window = m_source->openWindow("Connected to News ISP");
    EXPECT_TRUE(loop.runUntilWalked(showsVisible(shown))) << "the window shown was walked on no news";
    const std::string retitled = m_source->reportedTitle("Connected to Retitled News ISP");
    window->setTitle("Connected to Retitled News ISP");
    EXPECT_TRUE(loop.runUntilWalked(showsVisible(retitled))) << "the new title was walked on no news";
    window->close();
}

TEST_P(WindowListCases, ABurstOfNewsIsTakenInByFewerWalksThanChanges)
{
    auto list = m_source->openList();
    NewsLoop loop(m_source->newsOf(*list));
    auto window = m_source->openWindow("Dialling");
    ASSERT_TRUE(loop.runUntilWalked(showsVisible("Dialling")));
    const int walks = loop.walks();
    // Ten changes while the loop waits, as a busy application makes them between two turns.
    constexpr int kChanges = 10;
    for (int i = 1; i <= kChanges; ++i)
        window->setTitle("Dialling " + std::to_string(i));
    ASSERT_TRUE(loop.runUntilWalked(showsVisible("Dialling " + std::to_string(kChanges))));
    EXPECT_LT(loop.walks() - walks, kChanges) << "each change had a walk of its own";
    window->close();
}

TEST_P(WindowListCases, WindowShownAgainIsWalkedOnNews)
{
    const std::string why = m_source->cannotHide();
    if (!why.empty())
        GTEST_SKIP() << why;
    auto list = m_source->openList();
    NewsLoop loop(m_source->newsOf(*list));
    auto window = m_source->openWindow("Connected to Hidden ISP");
    ASSERT_TRUE(loop.runUntilWalked(showsVisible("Connected to Hidden ISP")));
    window->hide();
    // The desktop tells of changes in order: once the window opened after the hide is walked,
    // the hidden one is no longer shown.
    auto marker = m_source->openWindow("Opened after the hide");
    ASSERT_TRUE(loop.runUntilWalked(showsVisible("Opened after the hide")));
    EXPECT_FALSE(showsVisible("Connected to Hidden ISP")(loop.lastWalk()));
    window->show();
    EXPECT_TRUE(loop.runUntilWalked(showsVisible("Connected to Hidden ISP"))) << "shown again, walked on no news";
    marker->close();
    window->close();
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowListCases, ::testing::ValuesIn(sourceNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace

bool registerListSource(const std::string& name, std::function<std::unique_ptr<ListSource>()> make)
{
    registry()[name].make = std::move(make);
    return true;
}

} // namespace listcases
