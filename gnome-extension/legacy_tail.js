// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

class TambleWindowListExtension {
    enable() {
        this._publisher = new WindowPublisher(global.display);
        this._publisher.enable();
    }

    disable() {
        this._publisher?.disable();
        this._publisher = null;
    }
}

function init() {
    return new TambleWindowListExtension();
}
