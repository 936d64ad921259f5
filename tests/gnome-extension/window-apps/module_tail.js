
// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

export default class WindowAppsExtension extends Extension {
    enable() {
        this._apps = new WindowApps();
        this._apps.enable();
    }

    disable() {
        this._apps.disable();
        this._apps = null;
    }
}
