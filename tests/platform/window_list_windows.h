// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "tests/platform/window_list_cases.h"
#include "tests/platform/x11/x11_test_client.h"
#include "tests/support/compositor.h"

#include <chrono>
#include <optional>
#include <string>

// The two kinds of application window that the desktops of the common cases open.
namespace listcases {

// Why a desktop of native windows cannot hide one: our test client cannot unmap its toplevel.
inline constexpr const char* kNativeCannotHide = "a native test window cannot be hidden and shown again";

// A native Wayland toplevel of our own xdg-shell test client.
class NativeWindow final : public SourceWindow {
public:
    NativeWindow(const testsupport::Compositor& compositor, const std::string& title);
    void setTitle(const std::string& title) override;
    void minimize() override;
    // Throw: see kNativeCannotHide.
    void hide() override;
    void show() override;
    void close() override;

private:
    testsupport::WaylandTestWindow m_window;
};

// An X11 window with this title (_NET_WM_NAME), mapped; with a window manager, shown once the
// manager has taken it on (WM_STATE) within manageWait.
class X11Window final : public SourceWindow {
public:
    X11Window(testsupport::X11TestClient& client, const std::string& title,
              std::optional<std::chrono::seconds> manageWait);
    ~X11Window() override;
    void setTitle(const std::string& title) override;
    void minimize() override;
    void hide() override;
    void show() override;
    void close() override;

private:
    testsupport::X11TestClient& m_client;
    testsupport::X11TestClient::Id m_id = 0;
};

} // namespace listcases
