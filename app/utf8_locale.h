// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

namespace app {

// Where the environment leaves the program in the C locale (no LANG, as under a service or a
// bare CI job, or a locale that is not installed), asks for its UTF-8 twin C.UTF-8 instead, in
// the environment that QApplication reads. Qt 6.8 makes the same switch by itself, with four
// lines of warning on standard error; Qt 6.4 stays in ASCII. Call it before QApplication.
void preferUtf8Locale();

} // namespace app
