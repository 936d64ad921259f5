// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

export default class TambleWindowListExtension extends Extension {
    enable() {
        this._publisher = new WindowPublisher(global.display);
        this._publisher.enable();
    }

    disable() {
        this._publisher?.disable();
        this._publisher = null;
    }
}
