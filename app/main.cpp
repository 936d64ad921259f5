// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "app/command_line.h"
#include "app/desktop_notices.h"
#include "app/desktop_theme.h"
#include "app/minimized_start.h"
#include "app/unheard_alarm.h"
#include "app/utf8_locale.h"
#include "app/window_source.h"
#include "app/window_source_owner.h"
#include "platform/desktop_api.h"
#include "platform/notify/dbus_notifier.h"
#include "platform/sound/sdl_sound_player.h"
#include "platform/x11/x11_window_list.h"
#include "settings/settings_file.h"
#include "ui/error_box.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

// An alarm started in the closing tick is heard to its end, but never holds the exit for long.
constexpr std::chrono::seconds kAlarmWait(30);
// How long the end waits for the notification server's word on an alarm that was not heard.
constexpr int kNoticeWait = 2000; // ms
// The exit status of a program that found the window and could not sound the alarm.
constexpr int kUnheardExit = 3;

constexpr const char* kSourceVariable = "TAMBLE_WINDOW_SOURCE";

void printUsage()
{
    std::printf("Usage: tamble95 [--window-source NAME] [Qt's options]\n"
                "Sounds an alarm once when a window whose title begins with the configured text appears.\n"
                "\n"
                "  --window-source NAME  where the watched windows come from: %s\n"
                "                        (default auto: the Wayland session's own window list where it\n"
                "                        offers one that Tamble reads, else the X11 windows)\n"
                "  -h, --help            show this help and exit\n"
                "  --version             show the version and exit\n"
                "\n"
                "Environment:\n"
                "  %s  the same as --window-source; the option wins over it\n"
                "\n"
                "Settings file: %s\n"
                "  (%s)\n",
                app::windowSourceNames(), kSourceVariable, SettingsFilePath().c_str(),
                std::string(SettingsLocationRule()).c_str());
}

// What the command line and the environment ask for; nullopt after a usage error or --help,
// with the exit code in exitCode.
std::optional<app::WindowSourceKind> parseArguments(int argc, char* argv[], int& exitCode)
{
    const char* chosen = std::getenv(kSourceVariable);
    const char* from = kSourceVariable;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            printUsage();
            exitCode = 0;
            return std::nullopt;
        }
        if (arg == "--version") {
            std::printf("tamble95 %s\n", TAMBLE_VERSION);
            exitCode = 0;
            return std::nullopt;
        }
        if (arg == "--window-source") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tamble95: --window-source needs a name: %s\n", app::windowSourceNames());
                exitCode = 1;
                return std::nullopt;
            }
            chosen = argv[++i];
            from = "--window-source";
        } else if (arg.rfind("--window-source=", 0) == 0) {
            chosen = argv[i] + std::strlen("--window-source=");
            from = "--window-source";
        } else if (const int length = app::qtOptionLength(argc, argv, i)) {
            i += length - 1; // Qt's own, read when the application is made
        } else {
            std::fprintf(stderr, "tamble95: %s \"%s\"; see tamble95 --help\n",
                         argv[i][0] == '-' ? "unknown option" : "unexpected argument", argv[i]);
            exitCode = 2;
            return std::nullopt;
        }
    }
    if (!chosen || !*chosen)
        return app::WindowSourceKind::Auto;
    if (auto kind = app::parseWindowSourceKind(chosen))
        return kind;
    std::fprintf(stderr, "tamble95: %s names no window source: \"%s\" (known: %s)\n", from, chosen,
                 app::windowSourceNames());
    exitCode = 1;
    return std::nullopt;
}

// The watched windows' source went away for good: the program has nothing left to do.
void windowSourceLost(const std::string& message)
{
    std::fprintf(stderr, "tamble95: %s\n", message.c_str());
    std::fflush(stderr);
    QCoreApplication::exit(1);
}

} // namespace

int main(int argc, char* argv[])
{
    // A settings write beyond the file-size limit must fail as a write, not kill the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // A display or bus that goes away mid-write must end the program with its message, not
    // silently by SIGPIPE; the write then fails and the connection reports the loss.
    std::signal(SIGPIPE, SIG_IGN);

    int usageExit = 0;
    const std::optional<app::WindowSourceKind> kind = parseArguments(argc, argv, usageExit);
    if (!kind)
        return usageExit;

    // Without a display Qt would abort; say why and fail cleanly instead.
    if (app::chooseQtPlatform(argc, argv)) {
        try {
            platform::X11WindowList::checkDisplay();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "tamble95: %s\n", error.what());
            return 1;
        }
    }

    // Titles are UTF-8 whatever the locale; this only spares the user Qt's warning about C.
    app::preferUtf8Locale();
    // Tamble draws with QPainter alone. Left to itself, Qt may load Mesa through its GL
    // integration, some 75 MiB of Mesa and LLVM on GNOME's XWayland that nothing here uses; the
    // desktop's theme comes without GTK, which would load it too. The user's own choice stands.
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 0);
    app::chooseDesktopTheme(argc, argv);
    // Before Qt starts its threads: see the player.
    platform::SdlSoundPlayer sound;
    // X11 names a window's program twice, as an instance and a class, and desktops go by either
    // (labwc lists an XWayland window by its instance, sway by its class), while the launcher's
    // StartupWMClass names one: both are the application's name, unless the user named the
    // instance (Qt's -name, or RESOURCE_NAME).
    if (!std::getenv("RESOURCE_NAME") && !app::hasQtOption(argc, argv, "name"))
        ::setenv("RESOURCE_NAME", "Tamble", 1);
    QApplication app(argc, argv);
    // The name the desktop shows for the program: the tray item's title, the application a
    // screen reader names, the window class a dock matches with its launcher.
    QApplication::setApplicationName(QStringLiteral("Tamble"));
    Q_INIT_RESOURCE(tamble);
    app::followGtkDesktopStyle();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/mainicon.ico")));
    QGuiApplication::setDesktopFileName(QStringLiteral(TAMBLE_APP_ID));

    platform::DBusNotifier notifier("Tamble95");
    // What the user must know of how Tamble watches reaches them on the desktop too, told once
    // and left in the server's list rather than held on the screen.
    platform::DBusNotifier setupNotifier("Tamble95", std::chrono::seconds(2), platform::DBusNotifier::Urgency::Normal);
    app::DesktopNotices notices(setupNotifier);
    // The main window, once made, is where the user is told of an unheard alarm when no
    // notification server takes the notice.
    std::unique_ptr<TForm1> form;
    app::UnheardAlarm alarm(sound, notifier, [&form](const QString& message) {
        if (!form)
            return;
        // As the tray's restore does: this time the window is meant to take the focus.
        form->setAttribute(Qt::WA_ShowWithoutActivating, false);
        form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
        form->show();
        form->raise();
        form->activateWindow();
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tamble95"), message, QMessageBox::Ok, form.get());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    });
    app::WindowSourceOwner source(*kind, alarm, &notices);
    try {
        source.start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tamble95: %s\n", error.what());
        return 1;
    }

    source.onGivenUp(&windowSourceLost);
    // The source's news is read as it comes, and walked at once while the watch runs; a quiet
    // desktop never wakes the program.
    source.watchNews([] {
        if (Form1)
            Form1->walkSoon();
    });

    try {
        form = std::make_unique<TForm1>();
    } catch (const std::exception& error) {
        ShowApplicationErrorBox(error);
        return 1;
    }
    app::OwnWindowWatch ownWindow(source, form->windowTitle().toStdString(), [&form] { return form->isVisible(); });
    notices.showIn(*form);
    app::MinimizedStart start(*form, &notices);
    int exitCode = QApplication::exec();

    // The alarm of the closing tick: told of at two seconds past the find if it has not
    // started by then, else heard to its end.
    alarm.checkNow();
    if (alarm.unheard()) {
        QEventLoop answer;
        QTimer::singleShot(kNoticeWait, &answer, &QEventLoop::quit);
        alarm.whenNoticeSettled([&answer] { answer.quit(); });
        if (alarm.noticePending())
            answer.exec();
        // No notification server took it: the window, shown again with the message, stays
        // until the user closes it.
        if (form->isVisible())
            QApplication::exec();
    } else {
        sound.waitUntilDone(kAlarmWait);
    }
    if (exitCode == 0 && alarm.unheard())
        exitCode = kUnheardExit;
    return exitCode;
}
