#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

class QSocketNotifier;
class TForm1;
class TrayEntry;
class TrayWatch;

namespace platform {
class OwnToplevel;
}

namespace app {

class WmStateWatch;

// Shows the main window minimized without the focus, as its layout has it, and sees that the
// desktop keeps it out of the way. Where the desktop does not minimize it (sway tiles every
// window and focuses the newest), the window leaves the desktop again at once and a status item
// in the panel's tray stands for it, as the minimized application's entry would. Without a tray
// the window stays, since nothing else could reach it, and one line says why; a tray that comes
// up later (a panel started at login beside Tamble) takes the window in, unless the user has one
// of its dialogs or menus open.
//
// What the desktop did is read where it tells it:
// - a wlroots compositor lists the window to taskbars, minimized or not; one listed as shown is
//   asked to minimize it, as a taskbar asks (labwc maps every new window, minimized at the
//   start or not, and minimizes it then), and what it has done when it answers holds;
// - elsewhere an X11 window manager gives the window WM_STATE Iconic where it honours the
//   initial state. One that makes it Normal is asked once more, as a minimize box asks; if the
//   window then takes the focus it was shown without, or is still not iconic after
//   kSecondAskMilliseconds, the desktop cannot minimize it.
// A native Wayland window on another compositor is left as it comes up: the protocol never tells
// a client whether it was minimized.
class MinimizedStart final : public QObject {
public:
    explicit MinimizedStart(TForm1& form);
    ~MinimizedStart() override;
    MinimizedStart(const MinimizedStart&) = delete;
    MinimizedStart& operator=(const MinimizedStart&) = delete;

    static constexpr int kSecondAskMilliseconds = 1000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Phase { Shown, AskedAgain, Decided };

    void toplevelNews();
    void wmStateChanged(bool iconic);
    void stopWatching();
    void inTheWay();
    void moveToTray();

    TForm1& m_form;
    Phase m_phase = Phase::Shown;
    std::unique_ptr<platform::OwnToplevel> m_toplevel;
    std::unique_ptr<QSocketNotifier> m_toplevelNews;
    std::unique_ptr<WmStateWatch> m_wmState;
    QTimer m_secondAsk;
    std::unique_ptr<TrayWatch> m_trayWatch;
    std::unique_ptr<TrayEntry> m_tray;
};

} // namespace app
