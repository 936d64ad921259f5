#include "platform/desktop_api.h"
#include "platform/sdl_sound_player.h"
#include "platform/x11_window_list.h"
#include "ui/error_box.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QIcon>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// An alarm started in the closing tick is heard to its end, but never holds the exit for long.
constexpr std::chrono::seconds kAlarmWait(30);

} // namespace

int main(int argc, char* argv[])
{
    // A settings write beyond the file-size limit must fail as a write, not kill the program.
    std::signal(SIGXFSZ, SIG_IGN);

    // Without a display Qt would abort; say why and fail cleanly instead.
    std::unique_ptr<platform::X11WindowList> windows;
    try {
        windows = std::make_unique<platform::X11WindowList>(std::string());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tamble95: %s\n", error.what());
        return 1;
    }

    QApplication app(argc, argv);
    Q_INIT_RESOURCE(tamble);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/mainicon.ico")));
    platform::SdlSoundPlayer sound;
    platform::ScopedDesktop desktop(*windows, sound);

    std::unique_ptr<TForm1> form;
    try {
        form = std::make_unique<TForm1>();
    } catch (const std::exception& error) {
        ShowApplicationErrorBox(error);
        return 1;
    }
    // The layout starts the window minimized; showing it keeps that state.
    form->show();
    QApplication::exec();

    sound.waitUntilDone(kAlarmWait);
    return 0;
}
