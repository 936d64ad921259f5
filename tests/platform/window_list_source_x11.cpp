// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The X11 desktops as sources of the common window-list cases: Xvfb with openbox, and Xvfb
// with no manager at all.
#include "platform/x11/x11_window_list.h"
#include "tests/platform/window_list_cases.h"
#include "tests/platform/window_list_windows.h"
#include "tests/platform/x11/x11_test_client.h"
#include "tests/support/services.h"

#include <stdexcept>

namespace {

using listcases::X11Window;

using testsupport::X11TestClient;

// Builds one desktop from an Xvfb display, an optional openbox and a client that owns the test
// windows. Whether m_manager is set decides how a new window is waited for and whether the
// minimize case runs or is skipped.
class X11Source final : public listcases::ListSource {
public:
    explicit X11Source(bool withManager)
    {
        if (withManager) {
            m_manager = std::make_unique<testsupport::WindowManager>(m_server.display());
            // A throw here is caught by the cases' SetUp, which keeps the message and fails each
            // case of this name without trying again.
            if (!X11TestClient::waitUntilManaging(m_server.display()))
                throw std::runtime_error("openbox manages no window");
        }
        m_client = std::make_unique<X11TestClient>(m_server.display());
    }
    std::unique_ptr<platform::WindowList> openList() override
    {
        return std::make_unique<platform::X11WindowList>(m_server.display());
    }
    std::unique_ptr<listcases::SourceWindow> openWindow(const std::string& title) override
    {
        // With no manager nothing would set the window's WM state, so nullopt skips a wait that
        // could only time out and throw.
        return std::make_unique<X11Window>(*m_client, title,
                                           m_manager ? std::optional(std::chrono::seconds(5)) : std::nullopt);
    }
    std::string cannotMinimize() const override
    {
        return m_manager ? std::string() : "without a window manager nothing can minimize a window";
    }

private:
    // Declared first so that it is destroyed last, after the client and the manager that use its
    // display.
    testsupport::XvfbServer m_server;
    std::unique_ptr<testsupport::WindowManager> m_manager;
    std::unique_ptr<X11TestClient> m_client;
};

const bool g_openbox = listcases::registerListSource("X11Openbox", [] { return std::make_unique<X11Source>(true); });
const bool g_bare = listcases::registerListSource("X11NoManager", [] { return std::make_unique<X11Source>(false); });

} // namespace
