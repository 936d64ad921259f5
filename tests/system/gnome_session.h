// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "tests/support/gnome_shell_server.h"
#include "tests/system/desktop_session.h"

#include <memory>

namespace systemtest {

// A GNOME session whose launcher org.tamble.Tamble.desktop names the session's own copy of the program, or
// names nothing. The copy is made only with the session, so the launcher names a link in the
// shell's folder that is pointed at the copy once it exists: the extension follows links, and
// looks at the program only when a caller comes.
std::unique_ptr<DesktopSession> gnomeSession(testsupport::GnomeShellServer::Extension extension, bool named = true);
// The shell of such a session.
testsupport::GnomeShellServer& gnomeShell(DesktopSession& session);

} // namespace systemtest
