// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The notices about how Tamble watches, on the offscreen platform: each topic goes once to the
// notification server, and what no server took waits for the main window, which shows it when the
// user brings the window up, not while it is minimized or in the tray, and goes with the window.
#include "app/desktop_notices.h"
#include "platform/notify/fake_notifier.h"
#include "tests/support/process.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QMessageBox>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(Qt::WindowState)

class DesktopNoticesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void eachTopicIsToldOnceAndATakenNoticeStaysOutOfTheWindow();
    void noticesThatNoServerTookShowWhenTheWindowIsBroughtUp_data();
    void noticesThatNoServerTookShowWhenTheWindowIsBroughtUp();
    void aNoticeAfterTheMessageWasClosedComesAlone();

private:
    // Answers every notice sent so far that is not answered yet.
    void answer(bool shown);

    std::unique_ptr<testsupport::TempDir> m_dir;
    std::unique_ptr<TForm1> m_form;
    platform::FakeNotifier m_notifier;
    std::unique_ptr<app::DesktopNotices> m_notices;
    std::size_t m_answered = 0;
};

void DesktopNoticesTest::init()
{
    m_dir = std::make_unique<testsupport::TempDir>();
    m_form = std::make_unique<TForm1>(QString::fromStdString(m_dir->file("TAMBLE95.INI")));
    m_form->Timer1->stop();
    m_notifier.notices.clear();
    m_answered = 0;
    m_notices = std::make_unique<app::DesktopNotices>(m_notifier);
}

void DesktopNoticesTest::cleanup()
{
    m_notices.reset();
    m_form.reset();
    m_dir.reset();
}

void DesktopNoticesTest::answer(bool shown)
{
    for (; m_answered < m_notifier.notices.size(); ++m_answered)
        m_notifier.notices[m_answered].shown(shown);
}

void DesktopNoticesTest::eachTopicIsToldOnceAndATakenNoticeStaysOutOfTheWindow()
{
    m_notices->showIn(*m_form);
    m_notices->tell(app::gnomeExtensionNotice(app::GnomeExtensionTrouble::NotEnabled));
    // The extension went away and came back refusing us: the same topic, told already.
    m_notices->tell(app::gnomeExtensionNotice(app::GnomeExtensionTrouble::Refused));
    m_notices->tell(app::noTrayNotice());
    m_notices->tell(app::noTrayNotice());

    QCOMPARE(m_notifier.notices.size(), std::size_t(2));
    QCOMPARE(m_notifier.notices[0].summary, std::string("Tamble95 cannot see native Wayland windows on GNOME"));
    QVERIFY(m_notifier.notices[0].body.find("gnome-extensions enable window-list@tamble") != std::string::npos);
    QCOMPARE(m_notifier.notices[1].summary, std::string("Tamble95's window cannot be minimized on this desktop"));
    answer(true);

    m_form->showNormal();
    QCoreApplication::processEvents();
    QVERIFY(m_notices->waiting().isEmpty());
    QVERIFY(!m_notices->message());
}

void DesktopNoticesTest::noticesThatNoServerTookShowWhenTheWindowIsBroughtUp_data()
{
    QTest::addColumn<Qt::WindowState>("before"); // the window while the answers come
    QTest::addColumn<bool>("hidden");             // in the tray rather than minimized
    QTest::newRow("minimized") << Qt::WindowMinimized << false;
    QTest::newRow("in the tray") << Qt::WindowNoState << true;
    QTest::newRow("open already") << Qt::WindowNoState << false;
}

void DesktopNoticesTest::noticesThatNoServerTookShowWhenTheWindowIsBroughtUp()
{
    QFETCH(Qt::WindowState, before);
    QFETCH(bool, hidden);
    m_form->setWindowState(before);
    if (!hidden)
        m_form->show();
    // One notice comes before the window is known, as the window source's at the start does.
    m_notices->tell(app::xwaylandOnlyNotice());
    answer(false);
    m_notices->showIn(*m_form);
    m_notices->tell(app::plasmaUntrustedDesktopNotice());
    answer(false);

    const bool open = !hidden && before == Qt::WindowNoState;
    if (!open) {
        QCoreApplication::processEvents();
        QVERIFY(!m_notices->message());
        QCOMPARE(m_notices->waiting().size(), 2);
        if (hidden)
            m_form->showNormal(); // as the tray's restore does
        else
            m_form->setWindowState(Qt::WindowNoState); // as the desktop reports the user's restore
    }
    QTRY_VERIFY(m_notices->message() && m_notices->message()->isVisible());
    const QString text = m_notices->message()->text();
    for (const app::DesktopNotice& notice : {app::xwaylandOnlyNotice(), app::plasmaUntrustedDesktopNotice()}) {
        QVERIFY2(text.contains(QString::fromStdString(notice.summary)), qPrintable(text));
        QVERIFY2(text.contains(QString::fromStdString(notice.todo)), qPrintable(text));
    }
    QCOMPARE(m_notices->message()->parentWidget(), m_form.get());
    QVERIFY(m_notices->waiting().isEmpty());

    // The window goes into the tray before the user closed the message: the message goes with
    // it, rather than stand alone on the desktop, and comes back with the window.
    m_form->hide();
    QTRY_VERIFY(!m_notices->message()->isVisible());
    m_form->showNormal();
    QTRY_VERIFY(m_notices->message() && m_notices->message()->isVisible());
    QCOMPARE(m_notices->message()->text(), text);
}

void DesktopNoticesTest::aNoticeAfterTheMessageWasClosedComesAlone()
{
    m_form->showNormal();
    m_notices->showIn(*m_form);
    m_notices->tell(app::xwaylandOnlyNotice());
    answer(false);
    QTRY_VERIFY(m_notices->message());
    m_notices->message()->close();
    QTRY_VERIFY(!m_notices->message());

    m_notices->tell(app::noTrayNotice());
    answer(false);
    QTRY_VERIFY(m_notices->message());
    const QString text = m_notices->message()->text();
    QVERIFY2(text.contains(QString::fromStdString(app::noTrayNotice().summary)), qPrintable(text));
    QVERIFY2(!text.contains(QString::fromStdString(app::xwaylandOnlyNotice().summary)), qPrintable(text));
}

QTEST_MAIN(DesktopNoticesTest)
#include "desktop_notices_test.moc"
