// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The main window on the offscreen platform: its menu, the sound chooser, the logo,
// the watch over a supplied desktop and the ways it closes.

#include "platform/desktop_api.h"
#include "settings/settings_file.h"
#include "tests/support/fake_desktop.h"
#include "tests/support/process.h"
#include "tests/ui/box_watcher.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/options_dialog.h"
#include "tests/settings/syscall_faults.h"
#include "watch/watch_state.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTimer>
#include <QScopeGuard>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>

namespace {

using testsupport::BoxWatcher;

// Runs action on the first visible file chooser once it is up, while a modal loop runs.
void whenChooserOpens(std::function<void(QFileDialog*)> action)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* chooser = qobject_cast<QFileDialog*>(widget);
            if (chooser && chooser->isVisible()) {
                poll->stop();
                poll->deleteLater();
                action(chooser);
                // A check that failed in action left the chooser open: close it, so that the
                // failure is reported now rather than after the watchdog's five minutes.
                if (chooser->isVisible())
                    chooser->reject();
                return;
            }
        }
    });
    poll->start(20);
}

// Types a name into the chooser's file name box, as a user would.
void typeName(QFileDialog* chooser, const QString& name)
{
    auto* edit = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->setText(name);
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void applicationTitleFollowsTheExecutableName_data();
    void applicationTitleFollowsTheExecutableName();
    void startUpFailureTextNamesTheException();
    void logoKeyingReplacesOnlyTheExactKeyColour();
    void logoIsPreparedOnceAndPaintedAtItsPlace();
    void menuHoldsTheCommandsInOrder();
    void ctrlCOpensTheChooserButCtrlShiftCDoesNot();
    void connectSoundSavesBeforePuttingInForce_data();
    void connectSoundSavesBeforePuttingInForce();
    void connectSoundFailureKeepsTheOldSound_data();
    void connectSoundFailureKeepsTheOldSound();
    void connectSoundWhoseFolderSyncFailsIsInForceAndWarns();
    void chooserRemembersTheLastPath();
    void chooserOpensATypedFolder_data();
    void chooserOpensATypedFolder();
    void tickFindsTheConnectionAndCloses();
    void newsWalksOnceInTheNextTurnWithoutATick();
    void newsWalksWhileTheOptionsDialogIsOpen();
    void newsAfterTheWatchHasStoppedWalksNothing();
    void closingEndsAnOpenDialogAsCancelledAndReleasesTheSettings();

private:
    void makeForm();
    // The main window, started from a settings file that names this sound; no file is left.
    void makeFormWithSound(const char* wav);
    const char* soundInForce() const { return m_form->Settings()->InForce().ConnectWAV; }
    void activate();

    std::unique_ptr<testsupport::TempDir> m_dir;
    std::string m_path;
    std::unique_ptr<TForm1> m_form;
};

void MainWindowTest::init()
{
    m_dir = std::make_unique<testsupport::TempDir>();
    m_path = m_dir->file("TAMBLE95.INI");
}

void MainWindowTest::cleanup()
{
    m_form.reset();
    m_dir.reset();
}

void MainWindowTest::makeForm()
{
    m_form = std::make_unique<TForm1>(QString::fromStdString(m_path));
    // The tests drive ticks themselves where they need them.
    m_form->Timer1->stop();
}

void MainWindowTest::makeFormWithSound(const char* wav)
{
    QFile file(QString::fromStdString(m_path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("[Options]\nConnectWAV=") + wav + "\n");
    file.close();
    makeForm();
    QVERIFY(file.remove());
    QCOMPARE(QByteArray(soundInForce()), QByteArray(wav));
}

void MainWindowTest::activate()
{
    m_form->showNormal();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void MainWindowTest::applicationTitleFollowsTheExecutableName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("title");
    QTest::newRow("lower-case name") << "tamble95" << "Tamble95";
    QTest::newRow("capitals with extension") << "TAMBLE95.EXE" << "Tamble95";
    QTest::newRow("other name") << "WATCH.EXE" << "Watch";
    QTest::newRow("several full stops") << "MY.APP.EXE" << "My";
    QTest::newRow("folder is dropped") << "/opt/tamble.d/bin/tamble95" << "Tamble95";
}

void MainWindowTest::applicationTitleFollowsTheExecutableName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitle(fileName), title);
}

void MainWindowTest::startUpFailureTextNamesTheException()
{
    const QString text = ApplicationErrorText(Exception("Not enough timers available"), QStringLiteral("tamble95"));
    QVERIFY2(text.startsWith(QStringLiteral("Exception Exception in\nmodule tamble95 at ")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral(".\nNot enough timers available.\n")), qPrintable(text));
    // A message with its own full stop gets no second one.
    QVERIFY(ApplicationErrorText(Exception("Done."), QStringLiteral("x")).endsWith(QStringLiteral("\nDone.\n")));
}

void MainWindowTest::logoKeyingReplacesOnlyTheExactKeyColour()
{
    QImage logo(4, 1, QImage::Format_RGB32);
    logo.setPixel(0, 0, qRgb(0, 255, 0));
    logo.setPixel(1, 0, qRgb(0, 254, 0)); // one step off the key
    logo.setPixel(2, 0, qRgb(0, 255, 0));
    logo.setPixel(3, 0, qRgb(255, 255, 255));
    const QImage keyed = KeyedLogo(logo, QColor(1, 2, 3));
    QCOMPARE(keyed.pixel(0, 0), qRgb(1, 2, 3));
    QCOMPARE(keyed.pixel(1, 0), qRgb(0, 254, 0));
    QCOMPARE(keyed.pixel(2, 0), qRgb(1, 2, 3));
    QCOMPARE(keyed.pixel(3, 0), qRgb(255, 255, 255));

    // The key is read from the image, not fixed to green.
    logo.fill(qRgb(9, 9, 9));
    QCOMPARE(KeyedLogo(logo, QColor(1, 2, 3)).pixel(3, 0), qRgb(1, 2, 3));
}

void MainWindowTest::logoIsPreparedOnceAndPaintedAtItsPlace()
{
    makeForm();
    QVERIFY(!m_form->LogoBitmap());
    activate();
    const QPixmap* logo = m_form->LogoBitmap();
    QVERIFY(logo);
    QCOMPARE(logo->size(), QSize(246, 95));

    m_form->showMinimized();
    m_form->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QCOMPARE(m_form->LogoBitmap(), logo);

    // The client area shows the logo at (70, 60), its green key replaced by the window colour.
    QWidget* client = m_form->centralWidget();
    const QImage shot = client->grab().toImage();
    const QImage keyed = logo->toImage();
    QCOMPARE(shot.pixel(70 + 200, 60 + 80), keyed.pixel(200, 80));
    QCOMPARE(shot.pixel(70, 60), client->palette().color(QPalette::Window).rgb());
    QVERIFY(keyed.pixel(0, 0) != qRgb(0, 255, 0));
}

void MainWindowTest::menuHoldsTheCommandsInOrder()
{
    makeForm();
    QMenuBar* bar = m_form->menuBar();
    const QList<QAction*> top = bar->actions();
    QCOMPARE(top.size(), 2);
    QCOMPARE(top[0]->text(), QStringLiteral("&File"));
    QCOMPARE(top[1]->text(), QStringLiteral("&Help"));
    QStringList file;
    for (QAction* item : top[0]->menu()->actions())
        file << (item->isSeparator() ? QStringLiteral("-") : item->text());
    QCOMPARE(file, (QStringList{"Connect Sound", "&Options", "-", "E&xit"}));
    QCOMPARE(top[0]->menu()->actions().first()->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
    QCOMPARE(top[1]->menu()->actions().first()->text(), QStringLiteral("&About"));

    // The separator is a bare line: every pixel row of its place is one colour, where a text
    // beside the line would mix colours in some row.
    QMenu* menu = top[0]->menu();
    menu->popup(QPoint(0, 0));
    QTRY_VERIFY(menu->isVisible());
    QAction* separator = menu->actions().at(2);
    const QRect place = menu->actionGeometry(separator);
    QVERIFY(!place.isEmpty());
    const QImage image = menu->grab(place).toImage();
    for (int y = 0; y < image.height(); ++y) {
        QSet<QRgb> colours;
        // The style's frame may shade the ends of the line; the middle of the row counts.
        for (int x = image.width() / 20; x < image.width() * 19 / 20; ++x)
            colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() == 1, qPrintable(QStringLiteral("row %1 of the separator holds %2 colours").arg(y).arg(colours.size())));
    }
    menu->close();
}

void MainWindowTest::ctrlCOpensTheChooserButCtrlShiftCDoesNot()
{
    makeForm();
    activate();
    bool opened = false;
    whenChooserOpens([&](QFileDialog* chooser) {
        opened = true;
        chooser->reject();
    });
    QTest::keyClick(m_form.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::qWait(200);
    QVERIFY(!opened);
    QTest::keyClick(m_form.get(), Qt::Key_C, Qt::ControlModifier);
    QTRY_VERIFY(opened);
    QVERIFY(!QFile::exists(QString::fromStdString(m_path)));
}

void MainWindowTest::connectSoundSavesBeforePuttingInForce_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("accept");
    const QString dir = QDir::tempPath();
    QTest::newRow("cancelled") << "alarm.wav" << QString() << false;
    QTest::newRow("name without extension") << dir + "/alarm" << dir + "/alarm.wav" << true;
    QTest::newRow("file that does not exist") << dir + "/no such sound.mid" << dir + "/no such sound.mid" << true;
}

void MainWindowTest::connectSoundSavesBeforePuttingInForce()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(bool, accept);
    makeFormWithSound("/before.wav");
    whenChooserOpens([&](QFileDialog* chooser) {
        typeName(chooser, typed);
        accept ? static_cast<QDialog*>(chooser)->accept() : chooser->reject();
    });
    m_form->ConnectSound1Click(nullptr);

    if (!accept) {
        QCOMPARE(QString::fromUtf8(soundInForce()), QStringLiteral("/before.wav"));
        QVERIFY(!QFile::exists(QString::fromStdString(m_path)));
        return;
    }
    QCOMPARE(QString::fromUtf8(soundInForce()), stored);
    QCOMPARE(QString::fromStdString(TIniFile(m_path).ReadText(kOptionsSection, kConnectWAVKey, "")), stored);
}

void MainWindowTest::connectSoundFailureKeepsTheOldSound_data()
{
    QTest::addColumn<bool>("unwritable");
    QTest::addColumn<QString>("expected");
    QTest::newRow("settings file cannot be written") << true << QString();
    QTest::newRow("path longer than 255 bytes") << false
                                                << "The sound file's path is longer than 255 bytes: ";
}

void MainWindowTest::connectSoundFailureKeepsTheOldSound()
{
    QFETCH(bool, unwritable);
    QFETCH(QString, expected);
    makeFormWithSound("/before.wav");
    if (unwritable)
        QVERIFY(QDir().mkpath(QString::fromStdString(m_path)));
    const QString chosen = unwritable ? QDir::tempPath() + "/new.wav" : QDir::tempPath() + "/" + QString(150, 'a') + "/" + QString(150, 'b') + ".wav";
    if (unwritable)
        expected = QStringLiteral("Unable to write to %1.").arg(QString::fromStdString(m_path));
    else
        expected += chosen + ".";

    BoxWatcher boxes;
    whenChooserOpens([&](QFileDialog* chooser) {
        typeName(chooser, chosen);
        static_cast<QDialog*>(chooser)->accept();
    });
    m_form->findChild<QAction*>(QStringLiteral("ConnectSound1"))->trigger();

    QCOMPARE(boxes.seen.size(), std::size_t{1});
    QCOMPARE(boxes.seen[0].text, expected);
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.seen[0].caption, ApplicationTitle().left(63));
    QCOMPARE(QString::fromUtf8(soundInForce()), QStringLiteral("/before.wav"));
}

void MainWindowTest::connectSoundWhoseFolderSyncFailsIsInForceAndWarns()
{
    makeFormWithSound("/before.wav");
    const QString chosen = QDir::tempPath() + "/new.wav";
    BoxWatcher boxes;
    whenChooserOpens([&](QFileDialog* chooser) {
        typeName(chooser, chosen);
        syscallfaults::failFolderSync = true;
        static_cast<QDialog*>(chooser)->accept();
    });
    m_form->findChild<QAction*>(QStringLiteral("ConnectSound1"))->trigger();
    syscallfaults::failFolderSync = false;

    // The file was replaced: the user is told that the change is made, not that it failed.
    QCOMPARE(boxes.seen.size(), std::size_t{1});
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
    QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("saved to %1 and are in force").arg(QString::fromStdString(m_path))),
             qPrintable(boxes.seen[0].text));
    QCOMPARE(QString::fromUtf8(soundInForce()), chosen);
    QCOMPARE(QString::fromStdString(TIniFile(m_path).ReadText(kOptionsSection, kConnectWAVKey, "")), chosen);
}

void MainWindowTest::chooserRemembersTheLastPath()
{
    makeForm();
    const QString first = QDir::tempPath() + "/first.wav";
    QString filterSeen;
    QStringList selectedSeen;
    whenChooserOpens([&](QFileDialog* chooser) {
        // The sound theme's folder, where a theme is installed (a build machine may have none).
        if (QFileInfo(QStringLiteral("/usr/share/sounds")).isDir())
            QCOMPARE(chooser->directory().absolutePath(), QStringLiteral("/usr/share/sounds"));
        chooser->selectNameFilter(QStringLiteral("MIDI Files (*.mid)"));
        typeName(chooser, first);
        static_cast<QDialog*>(chooser)->accept();
    });
    m_form->ConnectSound1Click(nullptr);
    whenChooserOpens([&](QFileDialog* chooser) {
        filterSeen = chooser->selectedNameFilter();
        selectedSeen = chooser->selectedFiles();
        chooser->reject();
    });
    m_form->ConnectSound1Click(nullptr);
    QCOMPARE(filterSeen, QStringLiteral("Wave Files (*.wav)"));
    QCOMPARE(selectedSeen.value(0), first);
}

void MainWindowTest::chooserOpensATypedFolder_data()
{
    QTest::addColumn<QString>("typed"); // "<dir>" stands for the folder the chooser shows
    QTest::addColumn<bool>("completed");
    QTest::newRow("relative") << "sounds" << false;
    QTest::newRow("relative with slash") << "sounds/" << false;
    QTest::newRow("absolute") << "<dir>/sounds" << false;
    QTest::newRow("absolute with slash") << "<dir>/sounds/" << false;
    QTest::newRow("picked from the completion") << "sou" << true;
}

// A folder's name, typed and confirmed with Enter, opens the folder and stores nothing; the
// name typed next is the one that counts.
void MainWindowTest::chooserOpensATypedFolder()
{
    QFETCH(QString, typed);
    QFETCH(bool, completed);
    const QString dir = QString::fromStdString(m_dir->path());
    QVERIFY(QDir(dir).mkpath(QStringLiteral("sounds")));
    makeFormWithSound("/before.wav");
    activate();
    QString openedAfterFolder;
    bool stillOpen = false;
    whenChooserOpens([&](QFileDialog* chooser) {
        // A failed check below returns early; the chooser must not stay open then.
        const auto end = qScopeGuard([chooser] {
            if (chooser->isVisible())
                chooser->reject();
        });
        chooser->setDirectory(dir);
        auto* edit = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        if (completed) {
            chooser->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(chooser));
            edit->setFocus();
            // The completion offers what the chooser's folder listing has read so far.
            auto* list = chooser->findChild<QAbstractItemView*>(QStringLiteral("listView"));
            QVERIFY(list);
            QTRY_VERIFY(list->model()->rowCount(list->rootIndex()) > 0);
            QTest::keyClicks(edit, typed);
            QCompleter* completer = edit->completer();
            QVERIFY(completer);
            QTRY_VERIFY(completer->popup()->isVisible());
            QTest::keyClick(completer->popup(), Qt::Key_Down);
            // Enter in the popup takes the pick and confirms it, as in the file name box.
            QTest::keyClick(completer->popup(), Qt::Key_Return);
        } else {
            edit->setText(QString(typed).replace(QStringLiteral("<dir>"), dir));
            QTest::keyClick(edit, Qt::Key_Return);
        }
        stillOpen = chooser->isVisible();
        openedAfterFolder = chooser->directory().absolutePath();
        if (!stillOpen)
            return;
        QVERIFY(!QFile::exists(QString::fromStdString(m_path)));
        edit->setText(QStringLiteral("alarm"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    m_form->ConnectSound1Click(nullptr);

    QVERIFY2(stillOpen, "the chooser closed on a folder's name");
    QCOMPARE(openedAfterFolder, dir + "/sounds");
    QCOMPARE(QString::fromUtf8(soundInForce()), dir + "/sounds/alarm.wav");
    QCOMPARE(QString::fromStdString(TIniFile(m_path).ReadText(kOptionsSection, kConnectWAVKey, "")),
             dir + "/sounds/alarm.wav");
}

void MainWindowTest::tickFindsTheConnectionAndCloses()
{
    testsupport::FakeWindowList windows;
    testsupport::FakeSoundPlayer sound;
    platform::ScopedDesktop desktop(windows, sound);
    windows.windows = {{"Connected to Test", true}};
    m_form = std::make_unique<TForm1>(QString::fromStdString(m_path));
    m_form->show();
    QCOMPARE(m_form->Timer1->interval(), 100);
    // The default AutoClose closes the window in the tick of the find.
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->Settings(), 2000);
    QVERIFY(!m_form->isVisible());
    QVERIFY(!m_form->LogoBitmap());
    QVERIFY(!m_form->Timer1->isActive());
    QCOMPARE(sound.played, (std::vector<std::string>{std::string(kDefaultConnectWAV)}));
    QVERIFY(!QFile::exists(QString::fromStdString(m_path)));
}

// The watch with its timer held back an hour: every walk that comes is one that news brought.
void holdBackTheTick(TForm1& form)
{
    form.Timer1->setInterval(3600 * 1000);
    QVERIFY(form.Timer1->isActive());
}

void MainWindowTest::newsWalksOnceInTheNextTurnWithoutATick()
{
    testsupport::FakeWindowList windows;
    testsupport::FakeSoundPlayer sound;
    platform::ScopedDesktop desktop(windows, sound);
    windows.windows = {{"Dialling", true}};
    makeForm();
    m_form->Timer1->start();
    holdBackTheTick(*m_form);

    // However much news comes in one turn, it is walked once, after the turn and not inside it.
    for (int i = 0; i < 50; ++i)
        m_form->walkSoon();
    QCOMPARE(windows.walks, 0);
    QTRY_COMPARE_WITH_TIMEOUT(windows.walks, 1, 2000);
    QCoreApplication::processEvents();
    QCOMPARE(windows.walks, 1);

    // A tick of Timer1 before the early walk came walks instead of it.
    m_form->walkSoon();
    m_form->Timer1Timer(m_form->Timer1);
    QCOMPARE(windows.walks, 2);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(windows.walks, 2);

    // The same test as every tick's: the find sounds and, with AutoClose, closes at once.
    windows.windows.push_back({"Connected to News ISP", true});
    m_form->walkSoon();
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->Settings(), 2000);
    QCOMPARE(windows.walks, 3);
    QCOMPARE(sound.played.size(), std::size_t{1});
    QVERIFY(!m_form->Timer1->isActive());
}

void MainWindowTest::newsWalksWhileTheOptionsDialogIsOpen()
{
    testsupport::FakeWindowList windows;
    testsupport::FakeSoundPlayer sound;
    platform::ScopedDesktop desktop(windows, sound);
    makeForm();
    m_form->Timer1->start();
    holdBackTheTick(*m_form);
    activate();
    int result = -1;
    QTimer::singleShot(0, [&] {
        auto* dialog = m_form->findChild<TfrmOpt*>();
        QVERIFY(dialog);
        connect(dialog, &QDialog::finished, [&](int r) { result = r; });
        windows.windows = {{"Connected to News ISP", true}};
        m_form->walkSoon();
    });
    // The dialog's own loop runs the early walk; the find closes the window, and the dialog
    // ends as cancelled.
    m_form->Options1Click(nullptr);
    QCOMPARE(windows.walks, 1);
    QCOMPARE(sound.played.size(), std::size_t{1});
    QCOMPARE(result, 2);
    QVERIFY(!m_form->Settings());
}

void MainWindowTest::newsAfterTheWatchHasStoppedWalksNothing()
{
    testsupport::FakeWindowList windows;
    testsupport::FakeSoundPlayer sound;
    platform::ScopedDesktop desktop(windows, sound);
    TIniFile(m_path).WriteFlag(kOptionsSection, kAutoCloseKey, false);
    windows.windows = {{"Connected to News ISP", true}};
    makeForm();
    m_form->Timer1->start();
    holdBackTheTick(*m_form);

    m_form->walkSoon();
    QTRY_COMPARE_WITH_TIMEOUT(sound.played.size(), std::size_t{1}, 2000);
    // Without AutoClose the next tick stops the timer, an early one as any other.
    m_form->walkSoon();
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->Timer1->isActive(), 2000);
    m_form->walkSoon();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(windows.walks, 1);
    QCOMPARE(sound.played.size(), std::size_t{1});
    QVERIFY(m_form->Settings());
}

void MainWindowTest::closingEndsAnOpenDialogAsCancelledAndReleasesTheSettings()
{
    makeForm();
    activate();
    int result = -1;
    QTimer::singleShot(0, [&] {
        auto* dialog = m_form->findChild<TfrmOpt*>();
        QVERIFY(dialog);
        dialog->CheckBox1->toggle();
        connect(dialog, &QDialog::finished, [&](int r) { result = r; });
        m_form->close();
    });
    m_form->Options1Click(nullptr);
    QCOMPARE(result, 2);
    QVERIFY(!m_form->Settings());
    QVERIFY(!m_form->LogoBitmap());
    QVERIFY(!QFile::exists(QString::fromStdString(m_path)));
    // Nothing reaches the released settings file afterwards.
    m_form->Timer1Timer(nullptr);
    m_form->ConnectSound1Click(nullptr);
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
