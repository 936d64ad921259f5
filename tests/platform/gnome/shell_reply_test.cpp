// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
//
// The GNOME window list against another program of the session that has taken the extension's
// name and answers in forms of its own, over a real session bus: nothing it sends is read unless
// it has the extension's form, and the list goes on through its fallback with one line.
#include "platform/gnome/gnome_window_list.h"
#include "tests/platform/gnome/owner_stand_in.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/process.h"
#include "tests/support/session_bus.h"
#include "tests/support/walk.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const char* const kFallbackTitle = "Connected to XWayland ISP";

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "shell_reply_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// A session bus with the stand-in on it, and a GnomeWindowList that falls back to a fake list.
class StandInSession {
public:
    explicit StandInSession(const std::string& replyForm)
    {
        ensureApplication();
        startStandIn(replyForm);
        static int counter = 0;
        m_connection = "shell-reply-" + std::to_string(counter++);
        QDBusConnection bus =
            QDBusConnection::connectToBus(QString::fromStdString(m_bus.address()), QString::fromStdString(m_connection));
        m_owner = std::make_unique<gnometest::OwnerStandIn>([this] {
            ++fallbacksOpened;
            auto fake = std::make_unique<testsupport::FakeWindowList>();
            fake->windows.push_back({kFallbackTitle, true});
            return fake;
        });
        m_list = std::make_unique<platform::GnomeWindowList>(bus, m_owner->noticeHandler());
        m_owner->serve(*m_list);
    }
    ~StandInSession()
    {
        m_list.reset();
        m_owner.reset();
        QDBusConnection::disconnectFromBus(QString::fromStdString(m_connection));
    }

    platform::GnomeWindowList& list() { return *m_list; }
    std::vector<std::string> walk()
    {
        QCoreApplication::processEvents();
        return testsupport::visibleTitles(*m_owner);
    }
    bool walkSees(const std::string& title, std::chrono::milliseconds timeout = 10s)
    {
        return testsupport::waitFor(
            [&] {
                const std::vector<std::string> seen = walk();
                return std::find(seen.begin(), seen.end(), title) != seen.end();
            },
            timeout);
    }
    void send(const std::string& signal) { ASSERT_EQ(m_standIn->ask(signal), "sent"); }
    bool standInRunning() { return ::kill(m_standIn->pid(), 0) == 0; }
    // Ends the stand-in (its name goes with it) and starts another that answers in this form.
    void startStandIn(const std::string& replyForm)
    {
        m_standIn.reset();
        m_standIn = std::make_unique<testsupport::PipedChild>(
            std::vector<std::string>{TAMBLE_BUS_STAND_IN, m_bus.address(), "shell:" + replyForm},
            std::map<std::string, std::string>{});
        if (m_standIn->ask("") != "ready")
            throw std::runtime_error("the stand-in did not take the name");
    }

    const std::vector<std::string>& notices() const { return m_owner->notices; }
    int fallbacksOpened = 0;

private:
    testsupport::SessionBus m_bus;
    std::unique_ptr<testsupport::PipedChild> m_standIn;
    std::string m_connection;
    std::unique_ptr<gnometest::OwnerStandIn> m_owner;
    std::unique_ptr<platform::GnomeWindowList> m_list;
};

void expectFallenBack(StandInSession& session, const std::string& form)
{
    ASSERT_TRUE(session.walkSees(kFallbackTitle)) << form;
    EXPECT_FALSE(session.list().usingExtension()) << form;
    for (int i = 0; i < 10; ++i)
        session.walk();
    ASSERT_EQ(session.notices().size(), 1u) << form;
    EXPECT_NE(session.notices().back().find("sent " ), std::string::npos) << session.notices().back();
    EXPECT_NE(session.notices().back().find("never sends, and is not read: watching only XWayland windows"),
              std::string::npos)
        << session.notices().back();
    EXPECT_EQ(session.fallbacksOpened, 1) << form;
    EXPECT_FALSE(session.list().connectionLost()) << form;
}

// The stand-in's own list, in the extension's form, is read: the cases below fail for their
// form alone.
TEST(ShellReply, ListOfTheExtensionsFormIsRead)
{
    StandInSession session("good");
    EXPECT_TRUE(session.list().usingExtension());
    EXPECT_TRUE(session.walkSees("Connected to Stand-in ISP"));
    session.send("changed-good");
    EXPECT_TRUE(session.walkSees("Connected to Signalled ISP"));
    EXPECT_TRUE(session.notices().empty()) << session.notices().front();
    EXPECT_EQ(session.fallbacksOpened, 0);
}

class WrongList : public ::testing::TestWithParam<const char*> {};

TEST_P(WrongList, IsNotReadAndTheListFallsBackWithOneLine)
{
    StandInSession session(GetParam());
    expectFallenBack(session, GetParam());
    EXPECT_TRUE(session.standInRunning());
}

INSTANTIATE_TEST_SUITE_P(Forms, WrongList,
                         ::testing::Values("au", "a(tss)", "s", "two",
                                           "many", // more entries than any desktop holds
                                           "long"  // a title far past any window's
                                           ),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// The name's next owner is another program: it is read afresh, and one that answers in the
// extension's form is watched again, with one line more.
TEST(ShellReply, NextOwnerOfTheNameIsReadAfresh)
{
    StandInSession session("au");
    expectFallenBack(session, "au");
    session.startStandIn("good");
    ASSERT_TRUE(session.walkSees("Connected to Stand-in ISP"));
    EXPECT_TRUE(session.list().usingExtension());
    ASSERT_EQ(session.notices().size(), 2u);
    EXPECT_NE(session.notices()[1].find("enabled again"), std::string::npos) << session.notices()[1];
}

class WrongSignal : public ::testing::TestWithParam<const char*> {};

// A signal of another form from the name's owner, after a list that was read: the owner is not
// the extension after all, and its list is dropped with it.
TEST_P(WrongSignal, DropsTheOwnersListAndFallsBackWithOneLine)
{
    StandInSession session("good");
    ASSERT_TRUE(session.list().usingExtension());
    ASSERT_TRUE(session.walkSees("Connected to Stand-in ISP"));
    session.send(GetParam());
    expectFallenBack(session, GetParam());
    const std::vector<std::string> seen = session.walk();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Connected to Stand-in ISP"), 0) << GetParam();
    // Nothing more from this owner is read, well formed or not.
    session.send("changed-good");
    for (int i = 0; i < 20; ++i) {
        const std::vector<std::string> later = session.walk();
        EXPECT_EQ(std::count(later.begin(), later.end(), "Connected to Signalled ISP"), 0) << GetParam();
    }
    EXPECT_FALSE(session.list().usingExtension());
}

INSTANTIATE_TEST_SUITE_P(Forms, WrongSignal,
                         ::testing::Values("changed-ts", "changed-sss", "changed-long", "closed-s", "closed-tt"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

} // namespace
