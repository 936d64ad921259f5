// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// What the Plasma window list does beyond the cases that every list shares: KWin's stacking
// order, quiet walks, the trust that KWin asks for, and a compositor that goes away.
#include "plasma-window-management-client-protocol.h"
#include "platform/wayland/plasma_window_list.h"
#include "tests/support/compositor.h"
#include "tests/support/kwin_server.h"
#include "tests/support/walk.h"

#include <gtest/gtest.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::HWND;
using platform::PlasmaWindowList;
using testsupport::KWinServer;

// Opens the list on a connection of its own, which the list then owns. KWin must have been started
// with the test's executable among its trusted programs; otherwise the registry shows no window
// management, find() gives null, and the throw carries KWin's log.
std::unique_ptr<PlasmaWindowList> openList(const KWinServer& kwin)
{
    auto connection = std::make_unique<platform::WaylandConnection>(kwin.waylandSocket());
    const auto* manager = connection->find(PlasmaWindowList::kInterface);
    if (!manager)
        throw std::runtime_error("KWin hides its window management from the test: " + kwin.log());
    // The pointer came out of the connection, so the global is copied before ownership of the
    // connection moves into the list.
    const auto global = *manager;
    return std::make_unique<PlasmaWindowList>(std::move(connection), global);
}

// The titles of one walk, in walk order.
std::vector<std::string> walkTitles(platform::WindowList& list)
{
    std::vector<std::string> titles;
    testsupport::walkWindows(list, [&](platform::HWND, const std::string& title, bool) { titles.push_back(title); });
    return titles;
}

// The walk order of just these titles, once a walk has them all in this order.
bool walksInOrder(platform::WindowList& list, const std::vector<std::string>& expected, std::vector<std::string>* last)
{
    // Polls with fresh walks, because a new window or a raise reaches the list some time after the
    // request for it. Titles that are not in expected are skipped, so windows left by other tests
    // do no harm, but a duplicate of an expected title does count and prevents a match. With
    // expected {A, C}, a walk of X, C, A filters to {C, A} and is tried again. Each try overwrites
    // *last, so after a timeout it holds the final filtered walk for the failure message.
    return testsupport::waitFor(
        [&] {
            std::vector<std::string> mine;
            for (const std::string& t : walkTitles(list)) {
                if (std::find(expected.begin(), expected.end(), t) != expected.end())
                    mine.push_back(t);
            }
            *last = mine;
            return mine == expected;
        },
        5s, 10ms);
}

// What a Plasma task bar does to bring a window to the top: asks KWin to activate it.
class TaskBar {
public:
    explicit TaskBar(const KWinServer& kwin)
        : m_connection(kwin.waylandSocket())
    {
        const auto* global = m_connection.find(PlasmaWindowList::kInterface);
        if (!global)
            throw std::runtime_error("KWin hides its window management from the test");
        // Binding above the advertised version is a protocol error, so KWin has to offer at least
        // version 16.
        m_manager = static_cast<org_kde_plasma_window_management*>(
            wl_registry_bind(m_connection.registry(), global->name, &org_kde_plasma_window_management_interface, 16));
        // The listener has to be in place before the first round trip, since libwayland drops
        // events for a proxy without one. It keeps the address of this object, which must
        // therefore stay where it is.
        org_kde_plasma_window_management_add_listener(m_manager, &kManagerListener, this);
        // Two trips are needed. The first delivers window_with_uuid for the windows that exist,
        // and its handler asks for each one's handle; the second delivers the events of those
        // handles, the titles among them.
        m_connection.roundTrip();
        m_connection.roundTrip();
    }
    // The proxies must go before their connection does. That holds because m_connection is a
    // member, destroyed only after this body has run.
    ~TaskBar()
    {
        for (auto& w : m_windows)
            org_kde_plasma_window_destroy(w->handle);
        org_kde_plasma_window_management_destroy(m_manager);
    }

    // Raises the first window with this title, or throws if there is none. The opening round trip
    // brings in pending title changes, but a window first announced during that trip still has an
    // empty title, so make the bar after the windows it is to raise.
    void activate(const std::string& title)
    {
        m_connection.roundTrip();
        for (auto& w : m_windows) {
            if (w->title == title) {
                // The first argument picks the state bits to change and the second gives their new
                // values; the same bit in both means "set active".
                org_kde_plasma_window_set_state(w->handle, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
                                                ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
                // When this returns KWin has read the request, but another client's list may not
                // show the raise yet, which is why the tests poll for the order.
                m_connection.roundTrip();
                return;
            }
        }
        throw std::runtime_error("the task bar has no window \"" + title + "\"");
    }

private:
    // One announced window. Its address is the listener's data, so each is allocated on its own:
    // growing the vector moves the pointers and leaves the windows in place.
    struct Window {
        org_kde_plasma_window* handle;
        std::string title;
    };
    static const org_kde_plasma_window_management_listener kManagerListener;
    static const org_kde_plasma_window_listener kWindowListener;

    platform::WaylandConnection m_connection;
    org_kde_plasma_window_management* m_manager = nullptr;
    std::vector<std::unique_ptr<Window>> m_windows;
};

// Every event needs a handler, even an empty one, because libwayland aborts the program when an
// event arrives for a null entry. The last entry is conditional so that the test also builds with
// protocol headers that lack that event.
const org_kde_plasma_window_management_listener TaskBar::kManagerListener{
    .show_desktop_changed = [](void*, org_kde_plasma_window_management*, std::uint32_t) {},
    .window = [](void*, org_kde_plasma_window_management*, std::uint32_t) {},
    .stacking_order_changed = [](void*, org_kde_plasma_window_management*, wl_array*) {},
    .stacking_order_uuid_changed = [](void*, org_kde_plasma_window_management*, const char*) {},
    .window_with_uuid =
        [](void* data, org_kde_plasma_window_management* manager, std::uint32_t, const char* uuid) {
            auto* bar = static_cast<TaskBar*>(data);
            auto w = std::make_unique<Window>(
                Window{org_kde_plasma_window_management_get_window_by_uuid(manager, uuid), {}});
            // Added in the same handler that creates the handle, before any of its events can be
            // dispatched, so the initial title is not missed. The pointer stays valid when w moves
            // into the vector below.
            org_kde_plasma_window_add_listener(w->handle, &kWindowListener, w.get());
            bar->m_windows.push_back(std::move(w));
        },
#ifdef ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_2_SINCE_VERSION
    .stacking_order_changed_2 = [](void*, org_kde_plasma_window_management*) {},
#endif
};

// Only titles are kept. A null title becomes an empty string, as a std::string cannot be assigned
// from null. Since unmapped does nothing, an entry stays until the bar is destroyed.
const org_kde_plasma_window_listener TaskBar::kWindowListener{
    .title_changed = [](void* data, org_kde_plasma_window*,
                        const char* title) { static_cast<Window*>(data)->title = title ? title : ""; },
    .app_id_changed = [](void*, org_kde_plasma_window*, const char*) {},
    .state_changed = [](void*, org_kde_plasma_window*, std::uint32_t) {},
    .virtual_desktop_changed = [](void*, org_kde_plasma_window*, std::int32_t) {},
    .themed_icon_name_changed = [](void*, org_kde_plasma_window*, const char*) {},
    .unmapped = [](void*, org_kde_plasma_window*) {},
    .initial_state = [](void*, org_kde_plasma_window*) {},
    .parent_window = [](void*, org_kde_plasma_window*, org_kde_plasma_window*) {},
    .geometry = [](void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {},
    .icon_changed = [](void*, org_kde_plasma_window*) {},
    .pid_changed = [](void*, org_kde_plasma_window*, std::uint32_t) {},
    .virtual_desktop_entered = [](void*, org_kde_plasma_window*, const char*) {},
    .virtual_desktop_left = [](void*, org_kde_plasma_window*, const char*) {},
    .application_menu = [](void*, org_kde_plasma_window*, const char*, const char*) {},
    .activity_entered = [](void*, org_kde_plasma_window*, const char*) {},
    .activity_left = [](void*, org_kde_plasma_window*, const char*) {},
    .resource_name_changed = [](void*, org_kde_plasma_window*, const char*) {},
#ifdef ORG_KDE_PLASMA_WINDOW_CLIENT_GEOMETRY_SINCE_VERSION
    .client_geometry = [](void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {},
#endif
};

// The tests of this suite share one KWin, started once with this executable trusted so that
// openList and TaskBar find the interface. Tests that need an untrusting KWin, or that stop it,
// start their own instead.
class PlasmaWindowListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_kwin = new KWinServer(KWinServer::Options{.xwayland = false, .trusted = {KWinServer::selfExecutable()}});
    }
    static void TearDownTestSuite()
    {
        delete s_kwin;
        s_kwin = nullptr;
    }
    static KWinServer* s_kwin;
};
KWinServer* PlasmaWindowListTest::s_kwin = nullptr;

// KWin 5.27's list (version 10) walks the active window first, then the newest; KWin 6's walks
// KWin's stacking order, where a window raised before stays above those raised never since.
TEST_F(PlasmaWindowListTest, WalksARaisedWindowFirst)
{
    // Opened before the windows, so the list learns of them as they come.
    auto list = openList(*s_kwin);
    testsupport::WaylandTestWindow a(*s_kwin, "Stacked A");
    testsupport::WaylandTestWindow b(*s_kwin, "Stacked B");
    testsupport::WaylandTestWindow c(*s_kwin, "Stacked C");
    TaskBar bar(*s_kwin);
    std::vector<std::string> last;
    // Raising the oldest puts it first, which neither the announcement order nor its reverse does.
    bar.activate("Stacked A");
    // Both kinds of list agree at this point: A is active or on top, and the untouched C and B
    // follow, newest first.
    EXPECT_TRUE(walksInOrder(*list, {"Stacked A", "Stacked C", "Stacked B"}, &last))
        << "walked " << ::testing::PrintToString(last);
    bar.activate("Stacked B");
    // Here the two part. In the stacking order A was raised earlier and so stays above C, giving
    // B, A, C; the older list remembers only that B is active and puts the rest newest first,
    // giving B, C, A.
    const bool stacked = list->version() >= PlasmaWindowList::kStackingOrderVersion;
    const std::vector<std::string> expected = stacked ? std::vector<std::string>{"Stacked B", "Stacked A", "Stacked C"}
                                                      : std::vector<std::string>{"Stacked B", "Stacked C", "Stacked A"};
    EXPECT_TRUE(walksInOrder(*list, expected, &last)) << "walked " << ::testing::PrintToString(last);
}

// KWin 5.27 sends the whole stacking order in one message from version 11 on and drops a
// client once that message outgrows libwayland's 4 KiB: by uuid (12 and later) at about 100
// windows. The list binds below that there, and on KWin 6 (17 and later) asks for the order;
// either way it keeps its connection on a crowded desktop.
TEST_F(PlasmaWindowListTest, KeepsItsConnectionWithAThousandWindows)
{
    auto list = openList(*s_kwin);
    // Reads the offered version through a temporary connection, which lives until the end of this
    // statement. find() cannot be null for want of trust, as openList would have thrown already.
    const std::uint32_t offered =
        platform::WaylandConnection(s_kwin->waylandSocket()).find(PlasmaWindowList::kInterface)->version;
    if (offered >= PlasmaWindowList::kStackingOrderVersion)
        EXPECT_GE(list->version(), PlasmaWindowList::kStackingOrderVersion);
    else
        EXPECT_EQ(list->version(), PlasmaWindowList::kOlderKWinVersion);
    // Holds the clients until the test ends, so their windows stay open: 20 clients with 50
    // windows each make 1000.
    std::vector<std::unique_ptr<testsupport::WaylandTestWindow>> clients;
    for (int i = 0; i < 20; ++i)
        clients.push_back(std::make_unique<testsupport::WaylandTestWindow>(*s_kwin, "Crowd " + std::to_string(i), 50));
    int crowd = 0;
    const bool all = testsupport::waitFor(
        [&] {
            // Reset for each try, or the counts of successive walks would add up.
            crowd = 0;
            for (const std::string& t : walkTitles(*list))
                crowd += t.rfind("Crowd ", 0) == 0 ? 1 : 0;
            // A lost connection also ends the wait, rather than using up the full minute; the
            // separate check of connectionLost() below tells that case from success.
            return crowd == 1000 || list->connectionLost();
        },
        60s, 20ms);
    EXPECT_TRUE(all) << crowd << " of 1000 listed";
    EXPECT_FALSE(list->connectionLost()) << list->lostMessage();
}

TEST_F(PlasmaWindowListTest, QuietWalksSendNothingAndAWindowThatComesIsAskedForOnce)
{
    auto list = openList(*s_kwin);
    testsupport::WaylandTestWindow first(*s_kwin, "Connected to Quiet ISP");
    std::vector<std::string> last;
    ASSERT_TRUE(walksInOrder(*list, {"Connected to Quiet ISP"}, &last));
    // Taken only once the first window is listed, so the requests made to learn of it are already
    // counted.
    const std::uint64_t before = list->connection().bytesSent();
    for (int i = 0; i < 50; ++i)
        walkTitles(*list);
    EXPECT_EQ(list->connection().bytesSent(), before) << "a walk over a quiet desktop sent requests";

    // A window that comes costs one request for it, and then quiet again.
    testsupport::WaylandTestWindow second(*s_kwin, "Connected to Second ISP");
    // Neither window has been raised by a task bar, so the newer one walks first.
    ASSERT_TRUE(walksInOrder(*list, {"Connected to Second ISP", "Connected to Quiet ISP"}, &last))
        << "walked " << ::testing::PrintToString(last);
    const std::uint64_t after = list->connection().bytesSent();
    EXPECT_GT(after, before);
    for (int i = 0; i < 50; ++i)
        walkTitles(*list);
    EXPECT_EQ(list->connection().bytesSent(), after);
}

TEST(PlasmaTrust, KWinHidesTheWindowListFromAProgramNoLauncherNames)
{
    // An empty trusted list is the point of this test, so it cannot use the shared KWin. The
    // desktop variable is cleared so that isPlasmaSession has only the connection to judge by.
    KWinServer kwin(KWinServer::Options{.xwayland = false, .trusted = {}});
    ::unsetenv("XDG_CURRENT_DESKTOP");
    platform::WaylandConnection connection(kwin.waylandSocket());
    EXPECT_EQ(connection.find(PlasmaWindowList::kInterface), nullptr);
    // The session is still known for Plasma, by what KWin offers everyone.
    EXPECT_TRUE(platform::isPlasmaSession(connection));

    const std::string notice = platform::plasmaUntrustedNotice();
    // The notice must hold what a user needs to write the launcher entry: the Exec line with this
    // very executable, the interface key, and the folder to put it in.
    EXPECT_NE(notice.find("Exec=" + KWinServer::selfExecutable()), std::string::npos) << notice;
    EXPECT_NE(notice.find("X-KDE-Wayland-Interfaces=org_kde_plasma_window_management"), std::string::npos) << notice;
    EXPECT_NE(notice.find("~/.local/share/applications"), std::string::npos) << notice;
    EXPECT_EQ(notice.find('\n'), std::string::npos) << "one line";
}

TEST(PlasmaTrust, OtherCompositorsAreNotTakenForPlasma)
{
    // Weston stands for any compositor that is not KWin. With the connection unchanged throughout,
    // only the environment variable can alter the answer, so it must be read anew on each call.
    testsupport::WestonServer weston(false);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    platform::WaylandConnection connection(weston.waylandSocket());
    EXPECT_FALSE(platform::isPlasmaSession(connection));
    ::setenv("XDG_CURRENT_DESKTOP", "ubuntu:KDE", 1);
    // The variable is a colon-separated list, and KDE counts wherever it stands in it.
    EXPECT_TRUE(platform::isPlasmaSession(connection));
    ::setenv("XDG_CURRENT_DESKTOP", "KDEish", 1);
    // An entry has to match as a whole; one that merely begins with KDE does not count.
    EXPECT_FALSE(platform::isPlasmaSession(connection));
    ::unsetenv("XDG_CURRENT_DESKTOP");
}

TEST(PlasmaLoss, CompositorThatGoesAwayIsReportedOnceAndWalksReportNothing)
{
    // A KWin of its own, since stopping the shared one would take it from the other tests.
    KWinServer kwin(KWinServer::Options{.xwayland = false, .trusted = {KWinServer::selfExecutable()}});
    auto list = openList(kwin);
    testsupport::WaylandTestWindow window(kwin, "Connected to Lost ISP");
    std::vector<std::string> last;
    ASSERT_TRUE(walksInOrder(*list, {"Connected to Lost ISP"}, &last));
    EXPECT_FALSE(list->connectionLost());
    kwin.stop();
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            // The walk comes first because it is what gives the list a chance to notice that the
            // compositor has gone.
            walkTitles(*list);
            return list->connectionLost();
        },
        5s, 10ms));
    EXPECT_NE(list->lostMessage().find("kwin-wayland"), std::string::npos) << list->lostMessage();
    // The window was listed before the loss, so an empty walk shows that old titles are not
    // reported afterwards.
    EXPECT_TRUE(walkTitles(*list).empty());
}

} // namespace
