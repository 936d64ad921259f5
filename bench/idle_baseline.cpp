// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// What a wake-up ten times a second costs on this machine before the program does anything:
// the floor under the watching program's idle CPU. program_bench idle runs each kind beside
// the program and measures it the same way.
//
//   idle_baseline sleep    a bare 100 ms clock_nanosleep loop
//   idle_baseline qtimer   QCoreApplication with a 100 ms precise QTimer that does nothing
//   idle_baseline widget   QApplication on X with a minimized main window and the same timer

#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

int sleepLoop()
{
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        next.tv_nsec += 100'000'000;
        if (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

void startTimer(QObject* parent)
{
    auto* timer = new QTimer(parent);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(100);
    // An empty slot: only the event loop's own cost remains.
    QObject::connect(timer, &QTimer::timeout, parent, [] {});
    timer->start();
}

} // namespace

int main(int argc, char** argv)
{
    const char* kind = argc > 1 ? argv[1] : "";
    if (std::strcmp(kind, "sleep") == 0)
        return sleepLoop();
    if (std::strcmp(kind, "qtimer") == 0) {
        QCoreApplication app(argc, argv);
        startTimer(&app);
        return QCoreApplication::exec();
    }
    if (std::strcmp(kind, "widget") == 0) {
        QApplication app(argc, argv);
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("idle baseline"));
        window.resize(300, 200);
        window.showMinimized();
        startTimer(&window);
        return QApplication::exec();
    }
    std::fprintf(stderr, "usage: idle_baseline sleep|qtimer|widget\n");
    return 2;
}
