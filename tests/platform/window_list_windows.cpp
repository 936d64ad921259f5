// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "tests/platform/window_list_windows.h"

#include "tests/support/process.h"

#include <stdexcept>

namespace listcases {

NativeWindow::NativeWindow(const testsupport::Compositor& compositor, const std::string& title)
    : m_window(compositor, title)
{
}

void NativeWindow::setTitle(const std::string& title)
{
    m_window.setTitle(title);
}

void NativeWindow::minimize()
{
    m_window.minimize();
}

void NativeWindow::hide()
{
    // The cases ask the source's cannotHide() first and skip, so a call that gets here is a
    // mistake in a case.
    throw std::logic_error(kNativeCannotHide);
}

void NativeWindow::show()
{
    throw std::logic_error(kNativeCannotHide);
}

void NativeWindow::close()
{
    m_window.close();
}

X11Window::X11Window(testsupport::X11TestClient& client, const std::string& title,
                     std::optional<std::chrono::seconds> manageWait)
    : m_client(client)
{
    m_id = client.createWindow();
    // The title is set before mapping, so the window already carries it when a manager or list
    // first sees it shown.
    client.setNetName(m_id, title);
    client.map(m_id);
    client.sync();
    // A WM state on the window is the sign that the manager has taken it on; without manageWait
    // the window counts as open after the sync.
    if (manageWait && !testsupport::waitFor([&] { return client.wmState(m_id).has_value(); }, *manageWait))
        throw std::runtime_error("the window manager did not take on the window \"" + title + "\"");
}

X11Window::~X11Window()
{
    // Covers a case that a failed ASSERT ends before its own close().
    close();
}

void X11Window::setTitle(const std::string& title)
{
    m_client.setNetName(m_id, title);
    m_client.sync();
}

void X11Window::minimize()
{
    m_client.minimize(m_id);
    m_client.sync();
}

void X11Window::hide()
{
    m_client.withdraw(m_id);
    m_client.sync();
}

void X11Window::show()
{
    m_client.map(m_id);
    m_client.sync();
}

void X11Window::close()
{
    // Zero marks a window already destroyed, so the destructor's call after an explicit close()
    // does nothing.
    if (m_id == 0)
        return;
    m_client.destroy(m_id);
    m_client.sync();
    m_id = 0;
}

} // namespace listcases
