// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QAccessible>

class QWidget;

// A screen reader meets this widget as an object of this role (a picture, a text), named by
// its accessibleName and accessibleDescription, and never meets its children.
void ExposeAs(QWidget* widget, QAccessible::Role role);

// Decoration, or what another object already reads out: left out of its parent's children, so
// that a screen reader never meets it.
void HideFromAccessibility(QWidget* widget);
