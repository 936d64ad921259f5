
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
