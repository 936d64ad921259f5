// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "app/window_source.h"
#include "tests/support/compositor.h"

#include <memory>
#include <string>

namespace listcases {

// The list that the program opens in this compositor's session for this kind (Auto: the one it
// chooses by itself); throws when the program would take another source than the one named.
std::unique_ptr<platform::WindowList> openChosenList(const testsupport::Compositor& compositor,
                                                     app::WindowSourceKind kind, const std::string& expectedSource);

} // namespace listcases
