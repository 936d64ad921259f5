#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

class TForm1;
class TrayEntry;
class TrayWatch;

namespace app {

class WmStateWatch;

// Shows the main window minimized without the focus, as its layout has it, and sees that the
// desktop keeps it out of the way. An X11 window manager that honours the window's initial state
// gives it WM_STATE Iconic, and nothing more is done. One that maps it as a normal window is asked
// once more, as a minimize box asks: labwc minimizes it then. One that still keeps it in view, or
// gives it the focus though it was shown without (sway tiles every window and focuses the
// newest), cannot minimize it: the window leaves the desktop again at once and a status item in
// the panel's tray stands for it, as the minimized application's entry would. Without a tray the
// window stays, since nothing else could reach it, and one line says why; a tray that comes up
// later (a panel started at login beside Tamble) takes the window in, unless the user has one of
// its dialogs or menus open. Windows drawn through Qt's Wayland
// platform are left as they come up: the protocol never tells a client whether it was minimized.
class MinimizedStart final : public QObject {
public:
    explicit MinimizedStart(TForm1& form);
    ~MinimizedStart() override;
    MinimizedStart(const MinimizedStart&) = delete;
    MinimizedStart& operator=(const MinimizedStart&) = delete;

    // How long a window manager that mapped the window normally may take to minimize it when
    // asked again, before the window counts as one in the way.
    static constexpr int kSecondAskMilliseconds = 1000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Phase { Shown, AskedAgain, Decided };

    void wmStateChanged(bool iconic);
    void inTheWay();
    void moveToTray();

    TForm1& m_form;
    Phase m_phase = Phase::Shown;
    std::unique_ptr<WmStateWatch> m_wmState;
    QTimer m_secondAsk;
    std::unique_ptr<TrayWatch> m_trayWatch;
    std::unique_ptr<TrayEntry> m_tray;
};

} // namespace app
