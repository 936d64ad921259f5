// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <QtGlobal>

class QWidget;

// The dialogs' boxes are measured for the narrow bitmap sans their layouts name. When
// the system substitutes a wider outline font, the window's font is condensed just
// enough that the texts fit their boxes; a font that is really there stays as it is.
void FitSubstitutedFont(QWidget* window);

// A dialog frame: fixed at its layout's size, a caption with a system menu that has
// only Move and Close, no minimize or maximize box, and its font fitted as above.
void SetUpDialogWindow(QWidget* window);

// How much larger than the layouts' own the desktop's font is, 1 for the fonts that desktops
// have by default; the windows grow by as much.
qreal DesktopFontScale();

// Grows the window, the places and sizes of its parts and their fonts, by DesktopFontScale().
void ScaleWithDesktopFont(QWidget* window);

// Puts the whole window, frame included, in the middle of its screen.
void CentreOnScreen(QWidget* window);

class QLabel;
// The same for one label sized to its text: condenses a substituted font until the text
// fits the label's box.
void FitSubstitutedFont(QLabel* label);
