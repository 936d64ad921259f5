// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// Headless sway as a source of the common window-list cases: native windows of our own
// xdg-shell client, listed through the wlroots foreign-toplevel protocol and, where sway offers
// it (1.10), through the standard ext list as --window-source ext opens it.
#include "platform/wayland/wlr_window_list.h"
#include "tests/platform/window_list_cases.h"
#include "tests/platform/window_list_chosen.h"
#include "tests/platform/window_list_windows.h"
#include "tests/platform/x11/x11_test_client.h"
#include "tests/support/compositor.h"

#include "tests/support/process.h"
#include "tests/support/walk.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using listcases::NativeWindow;

std::unique_ptr<platform::WlrWindowList> openSwayList(const testsupport::SwayServer& sway)
{
    auto list = platform::WlrWindowList::open(std::make_unique<platform::WaylandConnection>(sway.waylandSocket()));
    if (!list)
        throw std::runtime_error("sway offers no foreign-toplevel manager");
    return list;
}

class SwaySource final : public listcases::ListSource {
public:
    enum class List { Wlroots, Ext };
    explicit SwaySource(List list = List::Wlroots)
        : m_list(list)
    {
    }
    std::unique_ptr<platform::WindowList> openList() override
    {
        if (m_list == List::Ext)
            return listcases::openChosenList(m_sway, app::WindowSourceKind::Ext, "ext");
        return openSwayList(m_sway);
    }
    std::unique_ptr<listcases::SourceWindow> openWindow(const std::string& title) override
    {
        return std::make_unique<NativeWindow>(m_sway, title);
    }
    std::string cannotMinimize() const override { return "sway never minimizes a window"; }
    std::string cannotHide() const override { return listcases::kNativeCannotHide; }

private:
    List m_list;
    testsupport::SwayServer m_sway{testsupport::SwayServer::XWayland::Off};
};

const bool g_sway = listcases::registerListSource("Sway", [] { return std::make_unique<SwaySource>(); });
#ifdef TAMBLE_HAVE_EXT_LIST
const bool g_swayExt =
    listcases::registerListSource("SwayExt", [] { return std::make_unique<SwaySource>(SwaySource::List::Ext); });
#endif

using namespace std::chrono_literals;

int countTitle(platform::WindowList& list, const std::string& title)
{
    int count = 0;
    testsupport::walkWindows(list, [&](platform::HWND, const std::string& text, bool visible) {
        count += text == title && visible;
    });
    return count;
}

// What only a wlroots compositor shows: its XWayland windows in the same list, a quiet walk
// that sends it nothing, and the list's end when the compositor goes.
class SwayWindowList : public ::testing::Test {
protected:
    testsupport::SwayServer m_sway;
};

TEST_F(SwayWindowList, XWaylandWindowIsListedOnceBesideNativeOnes)
{
    auto list = openSwayList(m_sway);
    testsupport::X11TestClient x11(m_sway.xDisplay());
    const auto xwindow = x11.createWindow();
    x11.setNetName(xwindow, "Connected to XWayland ISP");
    ASSERT_TRUE(x11.mapPairedWithSurface(xwindow, 10s)) << "sway's window manager did not answer";
    testsupport::WaylandTestWindow native(m_sway, "Connected to Native ISP");
    // Where a lost window went, should it be lost: X's own tree against sway's.
    ASSERT_TRUE(testsupport::waitFor([&] { return countTitle(*list, "Connected to XWayland ISP") > 0; }, 10s))
        << "the X windows:\n" << testsupport::runCommand({"xwininfo", "-root", "-tree"}, nullptr, m_sway.clientEnv())
        << "those sway's window manager took on: "
        << testsupport::runCommand({"xprop", "-root", "_NET_CLIENT_LIST"}, nullptr, m_sway.clientEnv())
        << "sway's tree:\n" << m_sway.swaymsg({"-t", "get_tree"});
    EXPECT_EQ(countTitle(*list, "Connected to XWayland ISP"), 1);
    EXPECT_EQ(countTitle(*list, "Connected to Native ISP"), 1);
}

TEST_F(SwayWindowList, QuietWalksSendTheCompositorNothing)
{
    auto list = openSwayList(m_sway);
    testsupport::WaylandTestWindow native(m_sway, "Quiet");
    ASSERT_TRUE(testsupport::waitFor([&] { return countTitle(*list, "Quiet") == 1; }, 5s));
    const auto sent = list->connection().bytesSent();
    for (int i = 0; i < 200; ++i)
        countTitle(*list, "Quiet");
    EXPECT_EQ(list->connection().bytesSent(), sent);
}

TEST_F(SwayWindowList, CompositorGoingAwayIsReportedWithoutHang)
{
    auto list = openSwayList(m_sway);
    EXPECT_FALSE(list->connectionLost());
    m_sway.stop();
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            countTitle(*list, "anything");
            return list->connectionLost();
        },
        5s));
    EXPECT_NE(list->lostMessage().find("went away"), std::string::npos) << list->lostMessage();
    // Walks after the loss report nothing and return at once.
    EXPECT_EQ(countTitle(*list, ""), 0);
}

} // namespace
