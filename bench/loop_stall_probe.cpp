// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// Loaded into the program by stall_bench (LD_PRELOAD): a timer every 2 ms on the GUI thread,
// from the moment the application object exists. Every gap between two of its timeouts longer
// than 4 ms is a turn of the event loop that held everything else up; each is appended to the
// file that TAMBLE_STALL_LOG names as "gap <start> <length>" in CLOCK_MONOTONIC seconds, the
// first one from the application object's construction to the loop's first turn.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kBeatMs = 2;
constexpr double kReportedGap = 0.004; // s

double monotonic()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void startProbe()
{
    const char* path = std::getenv("TAMBLE_STALL_LOG");
    if (!path || !*path)
        return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // A program that the probed one starts is not probed.
    ::unsetenv("LD_PRELOAD");
    const double created = monotonic();
    dprintf(fd, "start %.6f\n", created);
    auto* beat = new QTimer(QCoreApplication::instance());
    beat->setTimerType(Qt::PreciseTimer);
    beat->setInterval(kBeatMs);
    QObject::connect(beat, &QTimer::timeout, [fd, last = created]() mutable {
        const double t = monotonic();
        if (t - last > kReportedGap)
            dprintf(fd, "gap %.6f %.6f\n", last, t - last);
        last = t;
    });
    beat->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
