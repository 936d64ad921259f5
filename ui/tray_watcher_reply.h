// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

class QDBusConnection;
class QDBusMessage;
class QObject;

// Whether the StatusNotifierItem watcher's answer to Get(IsStatusNotifierHostRegistered) says
// that a host (a panel's tray) has registered. Any program may own the watcher's name: only a
// boolean in a variant, the property's own form, counts; an error or any other form means no.
bool WatcherReplyHasHost(const QDBusMessage& reply);
// Asks the watcher on the bus, without waiting; answer runs once, in a later turn of the loop and
// never after context is gone, with WatcherReplyHasHost's reading, or false when no answer came
// within 2 s.
void AskWatcherForHost(const QDBusConnection& bus, QObject* context, std::function<void(bool)> answer);
