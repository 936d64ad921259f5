// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The tray item's hold on the main window, on the offscreen platform: it shows the window and
// takes it back when minimized, and the program ends with the main window's close whether the
// window is shown or hidden, but not with the close of a box that was its last visible window.
#include "tests/support/process.h"
#include "tests/ui/box_watcher.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/tray_entry.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <memory>

class TrayEntryTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void restoreShowsTheWindowNormalAndMinimizingTakesItBack();
    void mainWindowsCloseEndsTheProgramShownOrHidden_data();
    void mainWindowsCloseEndsTheProgramShownOrHidden();
    void closingAnErrorBoxWhileTheWindowIsHiddenEndsNothing();

private:
    // Runs the application's loop until something ends it, at most 5 s (exit code 99 then).
    static int runLoop();

    std::unique_ptr<testsupport::TempDir> m_dir;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<TrayEntry> m_entry;
};

void TrayEntryTest::init()
{
    m_dir = std::make_unique<testsupport::TempDir>();
    m_form = std::make_unique<TForm1>(QString::fromStdString(m_dir->file("TAMBLE95.INI")));
    m_form->Timer1->stop();
    m_entry = std::make_unique<TrayEntry>(*m_form);
}

void TrayEntryTest::cleanup()
{
    m_entry.reset();
    m_form.reset();
    m_dir.reset();
}

int TrayEntryTest::runLoop()
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    return QApplication::exec();
}

void TrayEntryTest::restoreShowsTheWindowNormalAndMinimizingTakesItBack()
{
    QVERIFY(!m_form->isVisible());
    m_entry->restore();
    QVERIFY(m_form->isVisible());
    QVERIFY(!m_form->isMinimized());

    // What the desktop reports when the user minimizes the window.
    m_form->setWindowState(m_form->windowState() | Qt::WindowMinimized);
    QTRY_VERIFY(!m_form->isVisible());

    // Shown again, and as it was: normal.
    m_entry->restore();
    QVERIFY(m_form->isVisible());
    QVERIFY(!m_form->isMinimized());
}

void TrayEntryTest::mainWindowsCloseEndsTheProgramShownOrHidden_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("byExit");
    QTest::newRow("hidden, closed by the watcher") << false << false;
    QTest::newRow("hidden, the item's Exit") << false << true;
    QTest::newRow("shown, its close box") << true << false;
}

void TrayEntryTest::mainWindowsCloseEndsTheProgramShownOrHidden()
{
    QFETCH(bool, shown);
    QFETCH(bool, byExit);
    if (shown)
        m_entry->restore();
    QAction* exit = m_form->findChild<QAction*>(QStringLiteral("Exit1"));
    QVERIFY(exit);
    QTimer::singleShot(0, m_form.get(), [&] {
        if (byExit)
            exit->trigger();
        else
            m_form->close();
    });
    QCOMPARE(runLoop(), 0);
    QVERIFY(!m_form->Settings()); // closed, settings released
}

void TrayEntryTest::closingAnErrorBoxWhileTheWindowIsHiddenEndsNothing()
{
    testsupport::BoxWatcher boxes;
    QTimer::singleShot(0, [] {
        ShowErrorBox(QStringLiteral("Unable to write to somewhere"));
        // The program is still running once the box has gone.
        QTimer::singleShot(200, [] { QCoreApplication::exit(7); });
    });
    QCOMPARE(runLoop(), 7);
    QCOMPARE(boxes.seen.size(), std::size_t(1));
}

QTEST_MAIN(TrayEntryTest)
#include "tray_entry_test.moc"
