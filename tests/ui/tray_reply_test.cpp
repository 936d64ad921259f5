// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
//
// The tray's question to the StatusNotifierItem watcher, answered over a real session bus by
// another program that owns the watcher's name and answers in forms of its own.
#include "tests/support/process.h"
#include "tests/support/session_bus.h"
#include "ui/tray_watcher_reply.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>

namespace {

struct Answer {
    const char* form;
    bool hasHost;
};

using Clock = std::chrono::steady_clock;

// The watcher's answer as the program takes it, without waiting: the loop goes on turning while
// the question is out. Returns the answer, how long it took and the longest the loop stood still.
struct Asked {
    std::optional<bool> hasHost;
    Clock::duration took{};
    Clock::duration longestStall{};
};

Asked ask(const QDBusConnection& session)
{
    Asked asked;
    QObject context;
    QEventLoop loop;
    const Clock::time_point start = Clock::now();
    AskWatcherForHost(session, &context, [&](bool hasHost) {
        asked.hasHost = hasHost;
        asked.took = Clock::now() - start;
        loop.quit();
    });
    EXPECT_FALSE(asked.hasHost.has_value()) << "answered before the loop ran";
    // A timer every 10 ms: a turn of the loop that took much longer shows as a long gap.
    QTimer beat;
    Clock::time_point last = Clock::now();
    QObject::connect(&beat, &QTimer::timeout, [&] {
        asked.longestStall = std::max(asked.longestStall, Clock::now() - last);
        last = Clock::now();
    });
    beat.start(10);
    // Ends a call that never answers at all, so that a fault cannot hang the test.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return asked;
}

void PrintTo(const Answer& answer, std::ostream* out)
{
    *out << answer.form;
}

class TrayWatcherAnswer : public ::testing::TestWithParam<Answer> {};

TEST_P(TrayWatcherAnswer, CountsOnlyABooleanInAVariantWithoutStoppingTheLoop)
{
    static int argc = 1;
    static char name[] = "tray_reply_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);

    testsupport::SessionBus bus;
    testsupport::PipedChild watcher({TAMBLE_BUS_STAND_IN, bus.address(), std::string("watcher:") + GetParam().form},
                                    {});
    ASSERT_EQ(watcher.ask(""), "ready");
    const QString connection = QStringLiteral("tray-reply-") + QString::fromLatin1(GetParam().form);
    {
        const QDBusConnection session = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), connection);
        ASSERT_TRUE(session.isConnected());
        const Asked asked = ask(session);
        ASSERT_TRUE(asked.hasHost.has_value()) << "no answer at all from " << GetParam().form;
        EXPECT_EQ(*asked.hasHost, GetParam().hasHost) << GetParam().form;
        // A watcher that never answers counts as none once the call's bound has passed, and
        // the loop turned all the while.
        if (std::string(GetParam().form) == "silent") {
            EXPECT_GE(asked.took, std::chrono::milliseconds(1900));
        }
        EXPECT_LT(asked.longestStall, std::chrono::milliseconds(500));
    }
    QDBusConnection::disconnectFromBus(connection);
}

INSTANTIATE_TEST_SUITE_P(Forms, TrayWatcherAnswer,
                         ::testing::Values(Answer{"vb", true}, // the property's own form
                                           Answer{"vs", false}, // a string "true" would read as true
                                           Answer{"vi", false}, // so would a number
                                           Answer{"b", false}, Answer{"s", false},
                                           Answer{"silent", false}),
                         [](const ::testing::TestParamInfo<Answer>& info) { return std::string(info.param.form); });

} // namespace
