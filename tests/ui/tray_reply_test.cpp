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

#include <ostream>
#include <string>

namespace {

struct Answer {
    const char* form;
    bool hasHost;
};

void PrintTo(const Answer& answer, std::ostream* out)
{
    *out << answer.form;
}

class TrayWatcherAnswer : public ::testing::TestWithParam<Answer> {};

TEST_P(TrayWatcherAnswer, CountsOnlyABooleanInAVariant)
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
        EXPECT_EQ(WatcherHasHost(session), GetParam().hasHost) << GetParam().form;
    }
    QDBusConnection::disconnectFromBus(connection);
}

INSTANTIATE_TEST_SUITE_P(Forms, TrayWatcherAnswer,
                         ::testing::Values(Answer{"vb", true}, // the property's own form
                                           Answer{"vs", false}, // a string "true" would read as true
                                           Answer{"vi", false}, // so would a number
                                           Answer{"b", false}, Answer{"s", false}),
                         [](const ::testing::TestParamInfo<Answer>& info) { return std::string(info.param.form); });

} // namespace
