// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusMessage>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What the GNOME Shell extension sends on the session bus, read only once its form is the
// extension's: any program of the session may own the extension's name and answer in any form,
// and QtDBus walks a reply as the reader says without looking at what it holds.
namespace platform::shellreply {

// More windows than any desktop holds: a list this long is not the shell's.
inline constexpr std::size_t kMaxWindows = 4096;
// Longer than any title the shell would send (it is cut to far less before it is read); a string
// this long is not a window's title.
inline constexpr int kMaxTitleChars = 65536;

struct ShellWindow {
    qulonglong key = 0; // the shell's window id
    std::string title;  // cut as every window list cuts it
};

// GetWindows' answer, a(tsb) topmost first; nullopt for an error, or for anything of another form.
std::optional<std::vector<ShellWindow>> readWindows(const QDBusMessage& reply);
// The same list from the arguments of a message of any type.
std::optional<std::vector<ShellWindow>> readWindowArguments(const QDBusMessage& message);
// WindowChanged (tsb); nullopt for anything of another form.
std::optional<ShellWindow> readWindowChanged(const QDBusMessage& signal);
// WindowClosed (t): the window's key; nullopt for anything of another form.
std::optional<qulonglong> readWindowClosed(const QDBusMessage& signal);

} // namespace platform::shellreply
