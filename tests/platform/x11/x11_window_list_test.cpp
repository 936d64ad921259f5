// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/x11/x11_window_list.h"
#include "tests/platform/x11/x11_test_client.h"
#include "tests/support/services.h"
#include "tests/support/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::HWND;
using platform::X11WindowList;
using testsupport::X11TestClient;

enum class Manager { None, Openbox };

std::string managerName(Manager m)
{
    // Becomes part of the test names, where googletest takes only letters, digits and underscores.
    return m == Manager::Openbox ? "Openbox" : "NoManager";
}

// One X server per kind of desktop, shared by the tests of a suite.
struct Desktop {
    testsupport::XvfbServer server;
    // Null on the bare desktop. It comes after server so that it is destroyed first, while its
    // display still exists.
    std::unique_ptr<testsupport::WindowManager> manager;
};

std::unique_ptr<Desktop>& desktopSlot(Manager m)
{
    // Static, so a desktop outlives the fixture of a single test; a slot stays null until
    // desktopFor fills it.
    static std::unique_ptr<Desktop> slots[2];
    return slots[m == Manager::Openbox ? 1 : 0];
}

Desktop& desktopFor(Manager m)
{
    auto& slot = desktopSlot(m);
    // Only the first test of a suite on this kind of desktop pays for starting the server and
    // waiting for openbox.
    if (!slot) {
        slot = std::make_unique<Desktop>();
        if (m == Manager::Openbox) {
            slot->manager = std::make_unique<testsupport::WindowManager>(slot->server.display());
            if (!X11TestClient::waitUntilManaging(slot->server.display()))
                throw std::runtime_error("openbox manages no window");
        }
    }
    return *slot;
}

void releaseDesktops()
{
    // Resetting a slot that was never filled does nothing, so suites that used one desktop can
    // call this too. The next suite starts with a fresh server.
    desktopSlot(Manager::None).reset();
    desktopSlot(Manager::Openbox).reset();
}

// What one walk reported of a window.
struct Seen {
    std::string title;
    bool visible = false;
    // Stays 1 in a right walk; the map alone would hide a window reported twice.
    int times = 0;
};

struct WalkResult {
    std::vector<HWND> order;
    std::map<HWND, Seen> windows;
};

WalkResult walk(X11WindowList& list)
{
    WalkResult result;
    testsupport::walkWindows(list, [&](HWND w, const std::string& title, bool visible) {
        // The first report makes the entry; a second one overwrites title and visibility but still
        // adds to times.
        Seen& seen = result.windows[w];
        seen.title = title;
        seen.visible = visible;
        ++seen.times;
        result.order.push_back(w);
    });
    return result;
}

// Waits until the server shows what the test did, then the next single walk must agree.
class DesktopTest {
protected:
    Manager m_manager = Manager::None;
    // Borrowed from its slot and valid until releaseDesktops() runs after the suite's last test.
    Desktop* m_desktop = nullptr;
    std::unique_ptr<X11TestClient> m_client;
    std::unique_ptr<X11WindowList> m_list;

    void openDesktop(Manager m)
    {
        m_manager = m;
        m_desktop = &desktopFor(m);
        m_client = std::make_unique<X11TestClient>(m_desktop->server.display());
        // Opened before the test makes its windows, so this list learns of them from events; tests
        // that want the first read open another list.
        m_list = std::make_unique<X11WindowList>(m_desktop->server.display());
    }
    bool managed() const { return m_manager == Manager::Openbox; }

    // A titled, mapped window, and under a manager the wait until it is managed and shown.
    X11TestClient::Id showWindow(const std::string& title)
    {
        auto w = m_client->createWindow();
        // Set before the map, so the window already has its title when it first appears.
        m_client->setNetName(w, title);
        m_client->map(w);
        settleShown(w);
        return w;
    }
    void settleShown(X11TestClient::Id w)
    {
        // On the bare desktop this is all the waiting needed: no manager steps in, so the window
        // is mapped once the server has handled the request.
        m_client->sync();
        if (managed()) {
            // A failed assertion leaves only this helper; the calling test goes on.
            ASSERT_TRUE(testsupport::waitFor([&] { return m_client->wmState(w) == 1; }, 5s)) << "openbox did not manage it";
        }
    }
};

// ---- Titles: which property wins, how each type of text and long titles come out ----

struct TitleCase {
    const char* name;
    // nullopt leaves the property off the window, while an empty text sets it with no bytes; the
    // walk must tell the two apart.
    std::optional<std::string> netName;
    std::optional<std::string> wmName;
    const char* wmNameType;
    std::string expected;
};

std::string digits(std::size_t n)
{
    // The digits count the position, so a cut in the wrong place shows in the output: digits(999)
    // ends in 8.
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('0' + i % 10);
    return s;
}

std::string repeat(const std::string& piece, std::size_t times)
{
    std::string s;
    for (std::size_t i = 0; i < times; ++i)
        s += piece;
    return s;
}

// The long cases rest on a limit of 999 bytes of UTF-8. Of two-byte characters 499 fit, 998 bytes,
// as one more would need 1,000; after a leading "x" the same 499 end at exactly 999. Three-byte
// characters fit 333 times, again 999 bytes.
const TitleCase kTitleCases[] = {
    {"NetNameWinsOverName", "Connected to R\xc3\xa9seau \xe2\x9c\x93", "Connected to something else", "STRING",
     "Connected to R\xc3\xa9seau \xe2\x9c\x93"},
    {"Latin1NameBecomesUtf8", std::nullopt, "Caf\xe9 \xc0 la carte \xff", "STRING",
     "Caf\xc3\xa9 \xc3\x80 la carte \xc3\xbf"},
    {"Utf8NameTakenAsIs", std::nullopt, "Gr\xc3\xbc\xc3\x9f Gott", "UTF8_STRING", "Gr\xc3\xbc\xc3\x9f Gott"},
    {"Utf8InStringIsUtf8", std::nullopt, "Connected to Caf\xc3\xa9", "STRING", "Connected to Caf\xc3\xa9"},
    // As xmessage stores "Подключено к Ōsaka" in a UTF-8 locale: Cyrillic, then ISO 8859-4.
    {"CompoundTextDecoded", std::nullopt,
     "\x1b-L\xbf\xde\xd4\xda\xdb\xee\xe7\xd5\xdd\xde \xda \x1b-D\xd2saka", "COMPOUND_TEXT",
     "\xd0\x9f\xd0\xbe\xd0\xb4\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87\xd0\xb5\xd0\xbd\xd0\xbe \xd0\xba \xc5\x8csaka"},
    {"LongNetNameCutTo999Bytes", digits(5000), std::nullopt, "STRING", digits(999)},
    // Two bytes per character in UTF-8: the cut keeps whole characters only.
    {"LongLatin1NameCutOnACharacter", std::nullopt, std::string(5000, '\xe9'), "STRING", repeat("\xc3\xa9", 499)},
    // The read stops inside a character; the text is still taken for UTF-8, not Latin-1.
    {"LongUtf8InStringCutOnACharacter", std::nullopt, "x" + repeat("\xc3\xa9", 2500), "STRING",
     "x" + repeat("\xc3\xa9", 499)},
    // Cyrillic takes one byte in compound text and two in UTF-8, Han two and three.
    {"LongCompoundTextCutOnACharacter", std::nullopt, "\x1b-L" + std::string(4997, '\xbf'), "COMPOUND_TEXT",
     repeat("\xd0\x9f", 499)},
    {"LongCompoundHanCutOnACharacter", std::nullopt, "\x1b$(B" + repeat("\x45\x6c", 2498), "COMPOUND_TEXT",
     repeat("\xe6\x9d\xb1", 333)},
    {"NoTitleIsEmpty", std::nullopt, std::nullopt, "STRING", ""},
    {"EmptyNetNameStillWins", "", "Hidden by the empty one", "STRING", ""},
};

class X11TitleTest : public ::testing::TestWithParam<std::tuple<Manager, TitleCase>>, protected DesktopTest {
protected:
    static void TearDownTestSuite() { releaseDesktops(); }
};

TEST_P(X11TitleTest, WalkReportsTheTitle)
{
    const auto& [manager, c] = GetParam();
    openDesktop(manager);
    auto w = m_client->createWindow();
    if (c.wmName)
        m_client->setName(w, *c.wmName, c.wmNameType);
    if (c.netName)
        m_client->setNetName(w, *c.netName);
    m_client->map(w);
    settleShown(w);

    auto result = walk(*m_list);
    // Must hold before the lookups below, as operator[] would make an empty entry for a missing
    // window.
    ASSERT_TRUE(result.windows.count(w)) << "the client window was not walked";
    EXPECT_EQ(result.windows[w].title, c.expected);
    EXPECT_TRUE(result.windows[w].visible);

    // A small buffer gets the title cut to count - 1 bytes, NUL-terminated.
    char small[8];
    // Leaves no zero byte in the buffer, so the terminator has to come from windowText.
    std::memset(small, 'x', sizeof small);
    const int n = m_list->windowText(w, small, sizeof small);
    // This cut counts bytes, not characters: of "Café À la carte ÿ" seven bytes remain, and the
    // last is the first half of À.
    EXPECT_EQ(std::string(small), c.expected.substr(0, 7));
    // The return value is the length copied without the NUL: 7 for a longer title, 0 for an empty
    // one.
    EXPECT_EQ(n, static_cast<int>(std::min<std::size_t>(c.expected.size(), 7)));
}

INSTANTIATE_TEST_SUITE_P(Titles, X11TitleTest,
                         ::testing::Combine(::testing::Values(Manager::None, Manager::Openbox),
                                            ::testing::ValuesIn(kTitleCases)),
                         [](const auto& info) {
                             // Gives names such as Openbox_NoTitleIsEmpty, one for each pairing of
                             // the two desktops with the twelve titles.
                             return managerName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// ---- Visibility: shown, never shown, withdrawn, minimized, override-redirect ----

enum class Action { Map, NeverMap, Withdraw, Minimize, OverrideRedirect };

struct VisibilityCase {
    const char* name;
    Action action;
    bool expectVisible;
};

const VisibilityCase kVisibilityCases[] = {
    {"Mapped", Action::Map, true},
    {"NeverMapped", Action::NeverMap, false},
    {"Withdrawn", Action::Withdraw, false},
    {"MinimizedStillCounts", Action::Minimize, true},
    {"OverrideRedirectMapped", Action::OverrideRedirect, true},
};

class X11VisibilityTest : public ::testing::TestWithParam<std::tuple<Manager, VisibilityCase>>,
                          protected DesktopTest {
protected:
    static void TearDownTestSuite() { releaseDesktops(); }
};

TEST_P(X11VisibilityTest, WalkReportsVisibility)
{
    const auto& [manager, c] = GetParam();
    // Comes before openDesktop, so a skipped case starts no server.
    if (c.action == Action::Minimize && manager == Manager::None)
        GTEST_SKIP() << "without a window manager nothing iconifies a window";
    openDesktop(manager);

    // Override-redirect has to be set before the map, as that is when the server decides whether
    // to pass the request to the manager.
    auto w = m_client->createWindow(c.action == Action::OverrideRedirect);
    m_client->setNetName(w, std::string("Connected to ") + c.name);
    switch (c.action) {
    case Action::Map:
        m_client->map(w);
        settleShown(w);
        break;
    case Action::NeverMap:
        // Makes sure the window exists on the server before the walk, so it can be reported as
        // hidden rather than be missing.
        m_client->sync();
        break;
    case Action::Withdraw:
        m_client->map(w);
        settleShown(w);
        // Shows that the list knew the window as visible, so the later false comes from the
        // withdrawal.
        ASSERT_TRUE(walk(*m_list).windows[w].visible);
        m_client->withdraw(w);
        m_client->sync();
        if (managed()) {
            // Two signs are needed: the client is back under the root, and WM_STATE is no longer
            // 1. A removed WM_STATE passes too, as an empty optional differs from 1.
            ASSERT_TRUE(testsupport::waitFor(
                [&] { return m_client->parentOf(w) == m_client->root() && m_client->wmState(w) != 1; }, 5s))
                << "openbox did not let go of the window";
        }
        break;
    case Action::Minimize:
        m_client->map(w);
        settleShown(w);
        m_client->minimize(w);
        // A flush is enough, since the wait below keeps asking the server until WM_STATE is 3.
        m_client->flush();
        ASSERT_TRUE(testsupport::waitFor([&] { return m_client->wmState(w) == 3; }, 5s)) << "not iconified";
        EXPECT_FALSE(m_client->isMapped(w)) << "an iconic client is unmapped, so only WM_STATE tells";
        break;
    case Action::OverrideRedirect:
        // No settleShown here: a manager leaves override-redirect windows alone, so WM_STATE would
        // not come and the wait would fail.
        m_client->map(w);
        m_client->sync();
        break;
    }

    auto result = walk(*m_list);
    ASSERT_TRUE(result.windows.count(w)) << "the window was not walked";
    EXPECT_EQ(result.windows[w].visible, c.expectVisible);
    // The single query must agree with the walk, also for the iconic window that the server itself
    // calls unmapped.
    EXPECT_EQ(m_list->isWindowVisible(w), c.expectVisible);
    EXPECT_EQ(result.windows[w].times, 1);
}

INSTANTIATE_TEST_SUITE_P(Visibility, X11VisibilityTest,
                         ::testing::Combine(::testing::Values(Manager::None, Manager::Openbox),
                                            ::testing::ValuesIn(kVisibilityCases)),
                         [](const auto& info) {
                             return managerName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// ---- Behaviour over time, with and without a manager ----

class X11WindowListTest : public ::testing::TestWithParam<Manager>, protected DesktopTest {
protected:
    static void TearDownTestSuite() { releaseDesktops(); }
    void SetUp() override { openDesktop(GetParam()); }
};

TEST_P(X11WindowListTest, WindowShownBeforeAWalkIsSeenByThatWalk)
{
    // The list exists first, so the window is learnt from events, not from the first read.
    walk(*m_list);
    auto w = showWindow("Connected to Provider");
    auto result = walk(*m_list);
    ASSERT_TRUE(result.windows.count(w));
    EXPECT_EQ(result.windows[w].title, "Connected to Provider");
    EXPECT_TRUE(result.windows[w].visible);

    // A window present before the list was made comes from its first read.
    X11WindowList fresh(m_desktop->server.display());
    auto first = walk(fresh);
    ASSERT_TRUE(first.windows.count(w));
    EXPECT_EQ(first.windows[w].title, "Connected to Provider");
    EXPECT_TRUE(first.windows[w].visible);
}

TEST_P(X11WindowListTest, TitleChangedAfterTheWindowAppearedIsSeenByTheNextWalk)
{
    auto w = showWindow("Dialling...");
    // Lets the list learn the old title, so the next walk has to notice the change.
    ASSERT_EQ(walk(*m_list).windows[w].title, "Dialling...");

    m_client->setNetName(w, "Connected to Provider");
    m_client->sync();
    EXPECT_EQ(walk(*m_list).windows[w].title, "Connected to Provider");

    // Without _NET_WM_NAME the walk falls back to WM_NAME, and follows its changes too.
    m_client->setName(w, "Fallback");
    m_client->deleteNetName(w);
    m_client->sync();
    EXPECT_EQ(walk(*m_list).windows[w].title, "Fallback");
    m_client->setName(w, "Fallback \xe9");
    m_client->sync();
    EXPECT_EQ(walk(*m_list).windows[w].title, "Fallback \xc3\xa9");
}

TEST_P(X11WindowListTest, QuietDesktopCostsNoRoundTrip)
{
    auto w = showWindow("Quiet");
    // Takes in what the new window caused, so the count below starts from a list that is up to
    // date.
    walk(*m_list);
    const auto before = m_list->roundTrips();
    for (int i = 0; i < 20; ++i)
        walk(*m_list);
    EXPECT_EQ(m_list->roundTrips(), before);

    // A change costs one batch of reads, not one per window.
    for (int i = 0; i < 5; ++i)
        showWindow("Another " + std::to_string(i));
    m_client->setNetName(w, "Quiet no more");
    m_client->sync();
    // Read after the sync and before the walk, so the difference covers the reads that these
    // changes cause.
    const auto beforeChange = m_list->roundTrips();
    EXPECT_EQ(walk(*m_list).windows[w].title, "Quiet no more");
    // Five new windows and one new title came together: a round trip for each would make at least
    // six.
    EXPECT_LE(m_list->roundTrips() - beforeChange, 2u);
}

TEST_P(X11WindowListTest, NewerWindowsAndRaisedOnesComeFirst)
{
    auto a = showWindow("Order A");
    auto b = showWindow("Order B");
    auto position = [&](const WalkResult& r, HWND w) {
        return std::find(r.order.begin(), r.order.end(), w) - r.order.begin();
    };
    const auto listsBoth = [&](const WalkResult& x) {
        return position(x, a) < static_cast<std::ptrdiff_t>(x.order.size()) &&
               position(x, b) < static_cast<std::ptrdiff_t>(x.order.size());
    };
    auto r = walk(*m_list);
    // Under openbox on a loaded machine, the first walk after both were managed once listed
    // neither; this case is about their order, so it starts from a walk that has both.
    if (managed())
        testsupport::waitFor([&] { return listsBoth(r = walk(*m_list)); }, 2s);
    ASSERT_TRUE(listsBoth(r));
    EXPECT_LT(position(r, b), position(r, a));
    m_client->raise(a);
    m_client->sync();
    if (managed()) // openbox restacks the frame a moment later
        testsupport::waitFor([&] { auto x = walk(*m_list); return position(x, a) < position(x, b); }, 2s);
    r = walk(*m_list);
    EXPECT_LT(position(r, a), position(r, b));
}

TEST_P(X11WindowListTest, WindowsComingAndGoingDuringWalksLeaveAnExactList)
{
    std::atomic<bool> done{false};
    std::atomic<int> walked{0};
    std::map<X11TestClient::Id, std::string> alive; // owned by the hammer until it is done
    std::thread hammer([&] {
        X11TestClient client(m_desktop->server.display());
        // The churn must come while the list is walked: on a busy machine it could otherwise be
        // over before the first walk has begun.
        while (walked.load() == 0)
            std::this_thread::sleep_for(1ms);
        std::mt19937 random(42);
        std::vector<X11TestClient::Id> order;
        for (int i = 0; i < 400; ++i) {
            auto w = client.createWindow(i % 9 == 0);
            const std::string title = "hammer " + std::to_string(i);
            client.setNetName(w, title);
            client.map(w);
            alive[w] = title;
            order.push_back(w);
            if (order.size() > 12) {
                // Destroy a random one, now and then right after it was made.
                const std::size_t k = random() % order.size();
                client.destroy(order[k]);
                alive.erase(order[k]);
                order.erase(order.begin() + static_cast<long>(k));
            }
            if (i % 5 == 0 && !order.empty()) {
                const auto victim = order[random() % order.size()];
                alive[victim] += " renamed";
                client.setNetName(victim, alive[victim]);
                (i % 2 ? client.raise(victim) : client.lower(victim));
            }
            if (i % 3 == 0)
                client.sync();
            else
                client.flush();
        }
        client.sync();
        done = true;
        // Keep the windows alive until the main thread has looked.
        while (done)
            std::this_thread::sleep_for(5ms);
    });

    testing::internal::CaptureStderr();
    int walks = 0;
    while (!done) {
        walk(*m_list);
        walked.store(++walks);
    }
    // The manager may still be framing the last windows: each must be walked once all the same.
    auto result = walk(*m_list);
    const std::string errors = testing::internal::GetCapturedStderr();

    std::map<X11TestClient::Id, std::string> seen;
    for (const auto& [id, s] : result.windows) {
        if (s.title.rfind("hammer ", 0) == 0) {
            seen[id] = s.title;
            EXPECT_EQ(s.times, 1) << s.title << " walked more than once";
        }
    }
    EXPECT_EQ(seen, alive);
    EXPECT_EQ(errors, "");
    EXPECT_GT(walks, 1);
    EXPECT_FALSE(m_list->connectionLost());
    done = false;
    hammer.join();
}

INSTANTIATE_TEST_SUITE_P(Desktops, X11WindowListTest, ::testing::Values(Manager::None, Manager::Openbox),
                         [](const auto& info) { return managerName(info.param); });

// ---- Only under a reparenting manager ----

class X11FrameTest : public ::testing::Test, protected DesktopTest {
protected:
    static void TearDownTestSuite() { releaseDesktops(); }
    void SetUp() override { openDesktop(Manager::Openbox); }
};

TEST_F(X11FrameTest, ClientsAreWalkedAndTheirFramesNever)
{
    std::vector<X11TestClient::Id> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(showWindow("Framed " + std::to_string(i)));
    // The same answer from events and from a first read of the tree.
    X11WindowList fresh(m_desktop->server.display());
    for (X11WindowList* list : {m_list.get(), &fresh}) {
        auto result = walk(*list);
        for (auto w : clients) {
            const auto frame = m_client->parentOf(w);
            // If the parent were the root, its absence from the walk would prove nothing about
            // frames.
            ASSERT_NE(frame, m_client->root()) << "openbox did not reparent the client";
            EXPECT_EQ(result.windows.count(w), 1u);
            EXPECT_EQ(result.windows.count(frame), 0u) << "a frame was walked";
        }
    }
}

TEST_F(X11FrameTest, ListsOpenedWhileTheManagerIsFramingWindowsMissNone)
{
    // Each first read races openbox: some clients are inside their frame but not yet given
    // WM_STATE when the tree is read, so only later events can tell they are clients.
    std::vector<X11TestClient::Id> clients;
    // No sync between the windows: they reach openbox as one burst, and lists can be opened while
    // it works through them.
    for (int i = 0; i < 200; ++i) {
        auto w = m_client->createWindow();
        m_client->setNetName(w, "Burst " + std::to_string(i));
        m_client->keepPosition(w);
        m_client->map(w);
        clients.push_back(w);
    }
    m_client->sync();
    auto allManaged = [&] {
        return std::all_of(clients.begin(), clients.end(), [&](auto w) { return m_client->wmState(w) == 1; });
    };
    // All the lists stay open, since each has to catch up from events that arrive after its own
    // first read.
    std::vector<std::unique_ptr<X11WindowList>> lists;
    // Opens lists one after another at different stages of the framing, until openbox is done or
    // there are 30.
    while (!allManaged() && lists.size() < 30)
        lists.push_back(std::make_unique<X11WindowList>(m_desktop->server.display()));
    ASSERT_TRUE(testsupport::waitFor(allManaged, 30s));
    ASSERT_GT(lists.size(), 1u) << "openbox was done before the race began";
    for (std::size_t i = 0; i < lists.size(); ++i) {
        auto result = walk(*lists[i]);
        // Counted instead of asserted one by one, so a bad list gives one message and not up to
        // 200. The && keeps operator[] from adding an entry for a missing window.
        int missing = 0;
        for (auto w : clients)
            missing += !(result.windows.count(w) && result.windows[w].visible);
        EXPECT_EQ(missing, 0) << "list " << i << " of " << lists.size();
    }
}

// ---- The display itself ----

TEST(X11DisplayTest, UnopenableDisplayThrowsWithItsName)
{
    struct Row {
        const char* display;
        const char* messagePart;
    } rows[] = {{":65000", "\":65000\""}, {"", "DISPLAY is not set"}};
    ::unsetenv("DISPLAY");
    // DISPLAY is unset for the rest of the process, so the row without a name has nothing to fall
    // back on. An exception of another type is not caught here and fails the test.
    for (const Row& row : rows) {
        try {
            X11WindowList list(row.display);
            ADD_FAILURE() << "opened " << row.display;
        } catch (const X11WindowList::DisplayError& e) {
            EXPECT_NE(std::string(e.what()).find(row.messagePart), std::string::npos) << e.what();
        }
    }
}

TEST(X11DisplayTest, ServerGoingAwayEndsWalksWithoutHangOrCrash)
{
    // A server of its own, because the test stops it and a shared one would be lost to other
    // tests.
    testsupport::XvfbServer server;
    X11WindowList list(server.display());
    {
        X11TestClient client(server.display());
        auto w = client.createWindow();
        client.setNetName(w, "Before the end");
        client.map(w);
        client.sync();
        ASSERT_EQ(walk(list).windows[w].title, "Before the end");
    }
    // A client that leaves must not be taken for the loss of the server.
    EXPECT_FALSE(list.connectionLost());
    server.stop();

    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    auto result = walk(list);
    // The first walk meets the broken connection, the second starts with it already lost; together
    // they must take less than a second and print nothing.
    walk(list);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(list.connectionLost());
    EXPECT_TRUE(result.windows.empty());
}

} // namespace
