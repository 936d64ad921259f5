
// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

function init() {
    return new WindowApps();
}
