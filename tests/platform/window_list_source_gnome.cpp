// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// Headless GNOME Shell with Tamble's extension as a source of the common window-list cases:
// native windows of our own xdg-shell client, listed through the extension on the session bus.
#include "tests/platform/gnome/gnome_test_session.h"
#include "tests/platform/window_list_cases.h"
#include "tests/platform/window_list_windows.h"
#include "tests/support/compositor.h"

namespace {

using listcases::NativeWindow;

class GnomeSource final : public listcases::ListSource {
public:
    std::unique_ptr<platform::WindowList> openList() override
    {
        return std::make_unique<gnometest::PumpedList>(m_shell);
    }
    std::unique_ptr<listcases::SourceWindow> openWindow(const std::string& title) override
    {
        return std::make_unique<NativeWindow>(m_shell, title);
    }
    std::string cannotHide() const override { return listcases::kNativeCannotHide; }
    // The program hears the GNOME list's own news, not the wrapper's that pumps the loop.
    platform::WindowList& newsOf(platform::WindowList& opened) override
    {
        return static_cast<gnometest::PumpedList&>(opened).list();
    }

private:
    // Its launcher names this test program, which the extension then serves.
    testsupport::GnomeShellServer m_shell{testsupport::GnomeShellServer::Extension::Enabled,
                                          gnometest::extensionDir(), testsupport::selfExecutable()};
};

const bool g_gnome = listcases::registerListSource("Gnome", [] { return std::make_unique<GnomeSource>(); });

} // namespace
