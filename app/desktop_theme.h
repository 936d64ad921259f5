// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QPalette>

namespace app {

// Lets Qt follow the desktop's colours and fonts (Plasma's colour scheme and font, say), but
// not through Qt's GTK theme: on GNOME and the other GTK desktops Qt would load it, and the GTK
// it brings opens the display with GLX, some 75 MiB of Mesa and LLVM that nothing here draws
// with. There Qt's desktop settings stay off, and followGtkDesktopStyle() below gives the
// desktop's light or dark style. A theme the user names stands. Before the application.
void chooseDesktopTheme(int argc, char* argv[]);

// Where chooseDesktopTheme kept Qt's GTK theme out: the desktop's light or dark style as its
// settings portal tells it, now and whenever it changes. Asked without waiting for the answer,
// so that a slow or absent portal holds nothing up. After the application.
void followGtkDesktopStyle();

// The palette of a dark desktop style.
QPalette DarkPalette();

} // namespace app
