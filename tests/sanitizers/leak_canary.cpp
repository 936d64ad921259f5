// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// Leaks on purpose, from code of ours called the ways the program's own code is called, so that
// the sanitizer pass can show that tests/sanitizers/lsan.supp hides none of our leaks: every
// leak's stack starts in tambleCanaryLeak, with a library's frames below it (or, for a reply
// that a library allocated for us, above it).
//
//   leak_canary MODE
//   qt-timer      from a timer's slot in Qt's event loop (Qt Core and GLib below)
//   widget-event  from a widget's show event on the X display (Qt Widgets, Gui, xcb platform)
//   xcb-reply     an xcb reply, allocated inside libxcb, that our code never frees
//   sdl-thread    from a thread that SDL started (libSDL2 below)
//   glib-idle     from a callback of GLib's main loop, on which Qt's event loop runs
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <SDL.h>
#include <glib.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// What each mode leaks, kept out of reach of any root once the call returns.
[[gnu::noinline]] void tambleCanaryLeak()
{
    for (int i = 0; i < 3; ++i) {
        auto* bytes = new char[100 + i];
        std::memset(bytes, 0x5A, 100 + i);
        asm volatile("" : : "r"(bytes) : "memory");
    }
}

[[gnu::noinline]] void tambleCanaryLeakXcbReply()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "leak_canary: no X display\n");
        std::exit(2);
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    for (int i = 0; i < 3; ++i) {
        auto* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 100), nullptr);
        asm volatile("" : : "r"(reply) : "memory");
    }
    xcb_disconnect(connection);
}

class LeakingWidget final : public QWidget {
protected:
    void showEvent(QShowEvent*) override { tambleCanaryLeak(); }
};

} // namespace

int main(int argc, char* argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "qt-timer") {
        QCoreApplication app(argc, argv);
        QTimer::singleShot(0, &app, [] {
            tambleCanaryLeak();
            QCoreApplication::quit();
        });
        return QCoreApplication::exec();
    }
    if (mode == "widget-event") {
        QApplication app(argc, argv);
        LeakingWidget widget;
        widget.show();
        QTimer::singleShot(100, &app, &QCoreApplication::quit);
        return QApplication::exec();
    }
    if (mode == "xcb-reply") {
        tambleCanaryLeakXcbReply();
        return 0;
    }
    if (mode == "sdl-thread") {
        SDL_Thread* thread = SDL_CreateThread(
            [](void*) {
                tambleCanaryLeak();
                return 0;
            },
            "canary", nullptr);
        SDL_WaitThread(thread, nullptr);
        return 0;
    }
    if (mode == "glib-idle") {
        GMainLoop* loop = g_main_loop_new(nullptr, false);
        g_idle_add(
            [](gpointer data) -> gboolean {
                tambleCanaryLeak();
                g_main_loop_quit(static_cast<GMainLoop*>(data));
                return G_SOURCE_REMOVE;
            },
            loop);
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
        return 0;
    }
    std::fprintf(stderr, "usage: leak_canary qt-timer|widget-event|xcb-reply|sdl-thread|glib-idle\n");
    return 2;
}
