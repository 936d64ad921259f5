// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The standard ext list against a compositor of the test's own, for what real ones rarely send:
// a title changed without a done, a toplevel closed before its first done, one without a title,
// and the end of the list.
#include "ext-foreign-toplevel-list-v1-server-protocol.h"
#include "platform/wayland/ext_window_list.h"
#include "tests/platform/wayland/fake_compositor.h"
#include "tests/support/walk.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// What the fake compositor does to a client that binds the list.
using Script = std::function<void(wl_resource* list)>;

void destroyResource(wl_client*, wl_resource* resource)
{
    wl_resource_destroy(resource);
}

const struct ext_foreign_toplevel_list_v1_interface kListImplementation{
    // stop
    [](wl_client*, wl_resource* resource) { ext_foreign_toplevel_list_v1_send_finished(resource); },
    &destroyResource,
};
const struct ext_foreign_toplevel_handle_v1_interface kHandleImplementation{&destroyResource};

testsupport::FakeCompositor fakeCompositor(Script script)
{
    return testsupport::FakeCompositor(
        &ext_foreign_toplevel_list_v1_interface, 1, [script](wl_client* client, std::uint32_t version, std::uint32_t id) {
            wl_resource* list =
                wl_resource_create(client, &ext_foreign_toplevel_list_v1_interface, static_cast<int>(version), id);
            wl_resource_set_implementation(list, &kListImplementation, nullptr, nullptr);
            script(list);
        });
}

// A new toplevel, its title (unless null) sent; done only when asked.
wl_resource* announce(wl_resource* list, const char* title, bool done = true)
{
    wl_resource* handle = wl_resource_create(wl_resource_get_client(list), &ext_foreign_toplevel_handle_v1_interface,
                                             wl_resource_get_version(list), 0);
    wl_resource_set_implementation(handle, &kHandleImplementation, nullptr, nullptr);
    ext_foreign_toplevel_list_v1_send_toplevel(list, handle);
    ext_foreign_toplevel_handle_v1_send_identifier(handle, "0123456789abcdef");
    ext_foreign_toplevel_handle_v1_send_app_id(handle, "org.example.dialer");
    if (title)
        ext_foreign_toplevel_handle_v1_send_title(handle, title);
    if (done)
        ext_foreign_toplevel_handle_v1_send_done(handle);
    return handle;
}

std::unique_ptr<platform::ExtWindowList> openList(const testsupport::FakeCompositor& compositor)
{
    auto list = platform::ExtWindowList::open(std::make_unique<platform::WaylandConnection>(compositor.socket()));
    if (!list)
        throw std::runtime_error("the fake compositor offers no ext list");
    return list;
}

TEST(ExtWindowList, ToplevelsCountFromTheirFirstDoneUntilClosedNewestFirst)
{
    auto compositor = fakeCompositor([](wl_resource* list) {
        announce(list, "Oldest");
        announce(list, nullptr);
        // A retitle without its done does not count yet.
        wl_resource* pending = announce(list, "Dialling");
        ext_foreign_toplevel_handle_v1_send_title(pending, "Connected to Pending");
        // Never done: never listed, not even for a moment.
        wl_resource* unfinished = announce(list, "Connected to Never Done", false);
        ext_foreign_toplevel_handle_v1_send_closed(unfinished);
        wl_resource* gone = announce(list, "Connected to Closed");
        ext_foreign_toplevel_handle_v1_send_closed(gone);
        announce(list, "Newest");
    });
    auto list = openList(compositor);
    EXPECT_EQ(testsupport::visibleTitles(*list), (std::vector<std::string>{"Newest", "Dialling", "", "Oldest"}));
    EXPECT_FALSE(list->connectionLost());
}

TEST(ExtWindowList, CompositorEndingTheListEndsTheWatchWithALine)
{
    auto compositor = fakeCompositor([](wl_resource* list) {
        announce(list, "Connected to Before The End");
        ext_foreign_toplevel_list_v1_send_finished(list);
    });
    auto list = openList(compositor);
    EXPECT_TRUE(list->connectionLost());
    EXPECT_TRUE(testsupport::visibleTitles(*list).empty());
    EXPECT_NE(list->lostMessage().find("stopped listing its windows"), std::string::npos) << list->lostMessage();
}

} // namespace
