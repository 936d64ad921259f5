// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The wlroots list against a compositor of the test's own (libwayland-server on a thread), which
// sends what a real one rarely does: titles that are not UTF-8, toplevels without a title,
// titles changed without a done, and a protocol error.
#include "platform/wayland/wlr_window_list.h"
#include "tests/platform/wayland/fake_wlr_compositor.h"
#include "tests/support/walk.h"

#include <gtest/gtest.h>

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

} // namespace
