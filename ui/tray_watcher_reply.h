// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#pragma once

class QDBusConnection;

// Asks the StatusNotifierItem watcher on the bus whether a host (a panel's tray) has registered
// with it. Any program may own the watcher's name: only a boolean in a variant, the property's
// own form, counts as an answer; an error, no answer within 2 s or any other form means no.
bool WatcherHasHost(const QDBusConnection& bus);
