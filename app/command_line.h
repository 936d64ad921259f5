// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

namespace app {

// How many arguments from argv[i] on belong to one of the options that Qt itself reads
// (QApplication's, QGuiApplication's and the X11 platform's: -platform NAME, -style=NAME,
// -reverse, ...): 0 when argv[i] is none of them.
int qtOptionLength(int argc, char* argv[], int i);

// True when one of Qt's options by this name ("platformtheme") is on the command line.
bool hasQtOption(int argc, char* argv[], const char* name);

} // namespace app
