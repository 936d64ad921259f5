// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The wlroots list against a compositor of the test's own (libwayland-server on a thread), which
// sends what a real one rarely does: titles that are not UTF-8, toplevels without a title,
// titles changed without a done, and a protocol error.
#include "platform/wayland/wlr_window_list.h"
#include "tests/platform/wayland/fake_wlr_compositor.h"
#include "tests/support/walk.h"

#include <gtest/gtest.h>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <string>
#include <vector>

namespace {

using platform::HWND;

using FakeCompositor = testsupport::FakeWlrCompositor;

std::unique_ptr<platform::WlrWindowList> openList(const FakeCompositor& compositor)
{
    auto list = platform::WlrWindowList::open(std::make_unique<platform::WaylandConnection>(compositor.socket()));
    if (!list)
        throw std::runtime_error("the fake compositor offers no manager");
    return list;
}


TEST(WlrWindowList, OddTitlesAreReportedAsTheirBytesAndAnUntitledToplevelWithAnEmptyTitle)
{
    const std::string invalid = "Connected to \xFF\xFE\xC3";
    FakeCompositor compositor([&](wl_resource* manager, wl_client*) {
        FakeCompositor::announce(manager, invalid.c_str());
        FakeCompositor::announce(manager, nullptr);
        // A title sent without a done does not count yet.
        wl_resource* pending = FakeCompositor::announce(manager, "Dialling");
        zwlr_foreign_toplevel_handle_v1_send_title(pending, "Connected to Pending");
    });
    auto list = openList(compositor);
    // Newest first: the one whose retitle awaits its done, the untitled one, the invalid one.
    EXPECT_EQ(testsupport::visibleTitles(*list), (std::vector<std::string>{"Dialling", "", invalid}));
    EXPECT_FALSE(list->connectionLost());
}

TEST(WlrWindowList, ActivatedToplevelComesFirstAndClosedOnesGo)
{
    FakeCompositor compositor([](wl_resource* manager, wl_client*) {
        FakeCompositor::announce(manager, "Oldest");
        wl_resource* active = wl_resource_create(wl_resource_get_client(manager),
                                                 &zwlr_foreign_toplevel_handle_v1_interface,
                                                 wl_resource_get_version(manager), 0);
        zwlr_foreign_toplevel_manager_v1_send_toplevel(manager, active);
        zwlr_foreign_toplevel_handle_v1_send_title(active, "Active");
        wl_array states;
        wl_array_init(&states);
        *static_cast<std::uint32_t*>(wl_array_add(&states, sizeof(std::uint32_t))) =
            ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        zwlr_foreign_toplevel_handle_v1_send_state(active, &states);
        wl_array_release(&states);
        zwlr_foreign_toplevel_handle_v1_send_done(active);
        wl_resource* gone = FakeCompositor::announce(manager, "Closed");
        zwlr_foreign_toplevel_handle_v1_send_closed(gone);
        FakeCompositor::announce(manager, "Newest");
    });
    auto list = openList(compositor);
    EXPECT_EQ(testsupport::visibleTitles(*list), (std::vector<std::string>{"Active", "Newest", "Oldest"}));
}

TEST(WlrWindowList, ProtocolErrorEndsTheListWithALineThatNamesIt)
{
    FakeCompositor compositor([](wl_resource* manager, wl_client*) {
        FakeCompositor::announce(manager, "Connected to Before The Error");
        wl_resource_post_error(manager, 7, "the test's compositor refuses");
    });
    auto list = openList(compositor);
    EXPECT_TRUE(list->connectionLost());
    EXPECT_TRUE(testsupport::visibleTitles(*list).empty());
    const std::string line = list->lostMessage();
    EXPECT_NE(line.find("protocol error (zwlr_foreign_toplevel_manager_v1, code 7)"), std::string::npos) << line;
}

TEST(WlrWindowList, CompositorDroppingTheClientEndsTheListWithoutHang)
{
    FakeCompositor compositor([](wl_resource* manager, wl_client* client) {
        FakeCompositor::announce(manager, "Connected to Before The Drop");
        // The client is destroyed once this dispatch is over, as a compositor that gives up on it.
        wl_client_post_no_memory(client);
    });
    auto list = openList(compositor);
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            testsupport::visibleTitles(*list);
            return list->connectionLost();
        },
        std::chrono::seconds(5)));
    EXPECT_FALSE(list->lostMessage().empty());
}

using Clock = std::chrono::steady_clock;

// A compositor that stops answering (here: its thread is held in the bind of the manager) holds
// a round trip no longer than its bound; the connection is still good, and the answer that comes
// after the bound is read and dropped.
TEST(WaylandConnection, RoundTripToACompositorThatStopsAnsweringEndsAtItsBound)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    FakeCompositor compositor([released](wl_resource*, wl_client*) { released.wait(); });
    platform::WaylandConnection connection(compositor.socket());
    const platform::WaylandConnection::Global* manager =
        connection.find(zwlr_foreign_toplevel_manager_v1_interface.name);
    ASSERT_NE(manager, nullptr);
    auto* bound = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(connection.registry(), manager->name, &zwlr_foreign_toplevel_manager_v1_interface, 3));

    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(connection.roundTrip(std::chrono::milliseconds(300)));
    const Clock::duration waited = Clock::now() - start;
    release.set_value();
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::milliseconds(2000));
    // The late answer finds no one; the next round trip is answered as ever.
    EXPECT_TRUE(connection.roundTrip());
    EXPECT_TRUE(connection.readPending());
    EXPECT_FALSE(connection.lost());
    zwlr_foreign_toplevel_manager_v1_destroy(bound);
}

// A socket that takes the connection and never says a word: opening gives up at its bound.
TEST(WaylandConnection, CompositorThatNeverAnswersIsRefusedAtTheSetUpBound)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("wayland-silent");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    const Clock::time_point start = Clock::now();
    EXPECT_THROW(platform::WaylandConnection{path}, platform::WaylandConnection::ConnectError);
    const Clock::duration waited = Clock::now() - start;
    ::close(listener);
    EXPECT_GE(waited, platform::WaylandConnection::kSetUpBound);
    EXPECT_LT(waited, platform::WaylandConnection::kSetUpBound + std::chrono::seconds(3));
}

} // namespace
