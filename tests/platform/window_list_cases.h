// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/window_list.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The cases that hold for every window list, run against each desktop that can show windows.
// A desktop supplies only how to open its list and how an application opens, retitles,
// minimizes and closes a window there; the cases do the rest.
namespace listcases {

class SourceWindow {
public:
    virtual ~SourceWindow() = default;
    // Each returns once the desktop has handled it; the list may still have to read it.
    virtual void setTitle(const std::string& title) = 0;
    virtual void minimize() = 0;
    // Withdraws the window (unmaps it), and shows it again; only where the source can hide.
    virtual void hide() = 0;
    virtual void show() = 0;
    virtual void close() = 0;
};

class ListSource {
public:
    virtual ~ListSource() = default;
    virtual std::unique_ptr<platform::WindowList> openList() = 0;
    // An application window with this title, shown when this returns.
    virtual std::unique_ptr<SourceWindow> openWindow(const std::string& title) = 0;
    // Empty when the desktop can minimize a window; otherwise why not.
    virtual std::string cannotMinimize() const { return {}; }
    // Empty when its windows can be hidden and shown again; otherwise why not.
    virtual std::string cannotHide() const { return {}; }
    // The list whose news the program would hear: the opened one, or the list inside it where
    // openList() wraps the program's list for the other cases.
    virtual platform::WindowList& newsOf(platform::WindowList& opened) { return opened; }
    // The title as the desktop lists it when an application sets this one; most keep it as set.
    virtual std::string reportedTitle(const std::string& title) const { return title; }
};

// Registers a desktop under a name; its source is made at the first case that needs it and
// shared by all cases of that name. Call from a static initialiser.
bool registerListSource(const std::string& name, std::function<std::unique_ptr<ListSource>()> make);

} // namespace listcases
