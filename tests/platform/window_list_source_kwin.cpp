// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// Headless KWin as a source of the common window-list cases, listed through Plasma's window
// management: native windows of our own xdg-shell client, and X11 windows on KWin's XWayland.
#include "platform/wayland/plasma_window_list.h"
#include "tests/platform/window_list_cases.h"
#include "tests/platform/window_list_windows.h"
#include "tests/platform/x11/x11_test_client.h"
#include "tests/support/kwin_server.h"

#include <stdexcept>

namespace {

using listcases::NativeWindow;
using listcases::X11Window;

using testsupport::KWinServer;

// One KWin for both sources; it trusts this test program.
std::shared_ptr<KWinServer> sharedKWin()
{
    // Weak, so the sources own the server: it ends with the last of them, and a later call would
    // start a new one.
    static std::weak_ptr<KWinServer> running;
    std::shared_ptr<KWinServer> kwin = running.lock();
    if (!kwin) {
        kwin = std::make_shared<KWinServer>(KWinServer::Options{.trusted = {KWinServer::selfExecutable()}});
        running = kwin;
    }
    return kwin;
}

// Both kinds of window are read through the same Plasma list; the kind decides only which client
// opens them and whether they can be hidden.
class KWinSource final : public listcases::ListSource {
public:
    enum class Windows { Native, XWayland };
    explicit KWinSource(Windows windows)
        : m_kwin(sharedKWin())
        , m_windows(windows)
    {
        if (windows == Windows::XWayland)
            m_x11 = std::make_unique<testsupport::X11TestClient>(m_kwin->xDisplay());
    }
    std::unique_ptr<platform::WindowList> openList() override
    {
        // A connection of its own for each list, so lists opened by different cases share no
        // connection state.
        auto connection = std::make_unique<platform::WaylandConnection>(m_kwin->waylandSocket());
        auto list = platform::PlasmaWindowList::open(connection);
        if (!list)
            throw std::runtime_error("KWin hides its window management from the test: " + m_kwin->log());
        return list;
    }
    std::unique_ptr<listcases::SourceWindow> openWindow(const std::string& title) override
    {
        if (m_windows == Windows::XWayland)
            return std::make_unique<X11Window>(*m_x11, title, std::chrono::seconds(10));
        return std::make_unique<NativeWindow>(*m_kwin, title);
    }
    std::string cannotHide() const override
    {
        return m_windows == Windows::XWayland ? std::string() : listcases::kNativeCannotHide;
    }
    // KWin lists a caption with its blanks simplified (trimmed, each run made one space).
    std::string reportedTitle(const std::string& title) const override
    {
        // A blank is held back until a further character proves it is an inner one. For "
        // Connected to  " the leading blanks find out empty and set nothing, the inner one is
        // written before the "t", and the trailing ones are never written, giving "Connected to".
        std::string out;
        bool blank = false;
        for (char c : title) {
            if (c == ' ' || c == '\t' || c == '\n') {
                blank = !out.empty();
                continue;
            }
            if (blank)
                out += ' ';
            blank = false;
            out += c;
        }
        return out;
    }

private:
    // Declared before m_x11, so the X11 client is destroyed first, while its server is still held.
    std::shared_ptr<KWinServer> m_kwin;
    Windows m_windows;
    // Null for native windows; openWindow() dereferences it only for XWayland.
    std::unique_ptr<testsupport::X11TestClient> m_x11;
};

// The initialiser only stores the factory, so no KWin starts until a case needs it. The name also
// becomes the test's parameter name, where GoogleTest accepts only letters, digits and
// underscores.
const bool g_kwin =
    listcases::registerListSource("KWin", [] { return std::make_unique<KWinSource>(KWinSource::Windows::Native); });
const bool g_kwinX = listcases::registerListSource(
    "KWinXWayland", [] { return std::make_unique<KWinSource>(KWinSource::Windows::XWayland); });

} // namespace
