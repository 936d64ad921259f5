// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "tests/system/gnome_session.h"

#include <filesystem>

namespace systemtest {

using testsupport::GnomeShellServer;

// Builds a desktop session around a GNOME Shell server and hands the caller sole ownership; the
// server stays reachable through the session.
std::unique_ptr<DesktopSession> gnomeSession(GnomeShellServer::Extension extension, bool named)
{
    auto server = std::make_unique<GnomeShellServer>(extension, TAMBLE_GNOME_EXTENSION_DIR);
    if (named)
        server->writeLauncher(server->linkedProgram());
    auto session = std::make_unique<DesktopSession>(std::move(server));
    // The move above left server null, so the link's path is asked of the session's compositor.
    if (named)
        std::filesystem::create_symlink(session->programFolder() + "/tamble95", gnomeShell(*session).linkedProgram());
    return session;
}

GnomeShellServer& gnomeShell(DesktopSession& session)
{
    // Throws std::bad_cast if the session runs another compositor.
    return dynamic_cast<GnomeShellServer&>(*session.compositor());
}

} // namespace systemtest
