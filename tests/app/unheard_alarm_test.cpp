// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#include "app/unheard_alarm.h"
#include "platform/notify/fake_notifier.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <optional>

namespace {

// A player whose sound starts, or not, as the test says.
class Player final : public platform::SoundPlayer {
public:
    bool play(const char*) override
    {
        // Two calls of checkNow must leave this at 1: a check looks at the sound and does not play
        // it again.
        ++plays;
        return true;
    }
    void prepare(const char*) override {}
    void waitUntilDone(std::chrono::milliseconds) override {}
    // Answers at once whatever the timeout, so checkNow costs the cases no waiting.
    bool waitUntilStarted(std::chrono::milliseconds) override { return starts; }

    bool starts = true;
    int plays = 0;
};

// QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both have
// static storage and outlast the application.
int argc = 1;
char name[] = "unheard_alarm_test";
char* argv[] = {name, nullptr};

// The checks' timers want an application, made once for all the cases.
struct Fixture {
    QCoreApplication& app = application();
    static QCoreApplication& application()
    {
        // A process may have only one QCoreApplication, and each case builds its own Fixture, so
        // they share this one.
        static QCoreApplication app(argc, argv);
        return app;
    }
    Player player;
    platform::FakeNotifier notifier;
    std::vector<QString> shownInWindow;
    // Declared last, so that it is built after the player, notifier and list it works with, and
    // destroyed before them.
    app::UnheardAlarm alarm{player, notifier, [this](const QString& message) { shownInWindow.push_back(message); }};
};

struct Case {
    const char* name;
    bool starts;
    std::optional<bool> serverTakesIt; // nullopt: no notice expected
    bool shownInWindow;
};

class UnheardAlarmCase : public ::testing::TestWithParam<Case> {};

TEST_P(UnheardAlarmCase, TellsOnlyOfAnAlarmThatDidNotStart)
{
    const Case& c = GetParam();
    Fixture f;
    f.player.starts = c.starts;
    f.alarm.play("alarm.wav");
    f.alarm.checkNow();
    f.alarm.checkNow(); // each alarm is told of once

    EXPECT_EQ(f.player.plays, 1);
    EXPECT_EQ(f.alarm.unheard(), !c.starts);
    // ASSERT, not EXPECT: front() below needs a notice to be there.
    ASSERT_EQ(f.notifier.notices.size(), c.serverTakesIt ? 1u : 0u);
    if (c.serverTakesIt) {
        const auto& notice = f.notifier.notices.front();
        EXPECT_NE(notice.summary.find("not heard"), std::string::npos) << notice.summary;
        EXPECT_TRUE(f.alarm.noticePending());
        bool settled = false;
        f.alarm.whenNoticeSettled([&] { settled = true; });
        EXPECT_FALSE(settled);
        // Plays the server's answer. With false, the message must go to the window instead, which
        // is why shownInWindow is counted only after this.
        notice.shown(*c.serverTakesIt);
        EXPECT_TRUE(settled);
        EXPECT_FALSE(f.alarm.noticePending());
    }
    EXPECT_EQ(f.shownInWindow.size(), c.shownInWindow ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Alarms, UnheardAlarmCase,
                         ::testing::Values(Case{"heard", true, std::nullopt, false},
                                           Case{"unheard_notification_shown", false, true, false},
                                           Case{"unheard_no_notification_server", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// While the program runs on (no AutoClose), the check comes by itself two seconds after the find.
TEST(UnheardAlarm, IsCheckedTwoSecondsAfterTheFindWhileTheProgramRuns)
{
    Fixture f;
    f.player.starts = false;
    QElapsedTimer clock;
    clock.start();
    f.alarm.play("alarm.wav");
    QEventLoop loop;
    QTimer poll;
    // Ends the loop at the first notice, or after 5 seconds so that a check that never comes fails
    // the test and does not hang it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!f.notifier.notices.empty() || clock.elapsed() > 5000)
            loop.quit();
    });
    poll.start(10);
    loop.exec();

    ASSERT_EQ(f.notifier.notices.size(), 1u);
    // The clock started before play, and the poll may see the notice some 10 ms late; both only
    // lengthen the time measured. The lower bound still allows a timer that fires up to 10 ms
    // early.
    EXPECT_GE(clock.elapsed(), 1990);
    EXPECT_LT(clock.elapsed(), 3000);
}

} // namespace
