// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The Options dialog on the offscreen platform, with a real main window whose settings
// file lies in a directory of the test's own.

#include "settings/settings_file.h"
#include "tests/settings/syscall_faults.h"
#include "tests/support/process.h"
#include "tests/ui/box_watcher.h"
#include "ui/bit_btn.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/options_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <memory>
#include <optional>

namespace {

using testsupport::BoxWatcher;

// Drives the Options dialog through its widgets and checks three places where its result shows:
// the dialog's own result, the bytes of the settings file and the settings the main window holds
// in force. A test builds a main window on a settings path in a fresh directory, puts known
// settings in force (which deletes the file), writes the file it wants, and then opens the dialog.
// That order matters, because a file written earlier would be deleted. Keys are sent to the active
// window, while whole modal runs are steered from a zero timer that fires inside the dialog's
// loop. The text here differs from "In force" and "Edited", so a value read back shows where it
// came from.
constexpr auto kFileValues = "[Options]\nAutoClose=1\nConnectString=From the file\n";

// Gives an empty array for a file that cannot be opened as well as for an empty one; where the
// difference matters, the tests ask QFile::exists.
QByteArray readAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Replaces the whole content; the bytes are flushed when the QFile goes out of scope. A failed
// QVERIFY leaves this helper but not the test that called it, which then runs on to its own
// checks.
void writeAll(const std::string& path, const QByteArray& bytes)
{
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The raw value of key in the file, as written (no trimming), or nullopt without the key.
std::optional<QByteArray> rawValue(const std::string& path, const QByteArray& key)
{
    // Sections are not looked at, so the first line with the key wins, wherever it stands.
    for (QByteArray line : readAll(path).split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // The '=' belongs to the match, so a longer key that begins alike is passed over. For
        // "AutoClose=0" the key has 9 bytes and mid(10) gives "0"; a line that ends at the '='
        // gives an empty value, not nullopt.
        if (line.startsWith(key + '='))
            return line.mid(key.size() + 1);
    }
    return std::nullopt;
}

} // namespace

// QtTest runs the private slots as tests, with init and cleanup around each one and around each
// row of a _data table. The helpers are not slots, so that they are not run as tests.
class OptionsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fillsFromTheFileNotFromTheSettingsInForce_data();
    void fillsFromTheFileNotFromTheSettingsInForce();
    void opensCentredWithTheFocusOnOK();
    void endsAsTheKeysAndButtonsSay_data();
    void endsAsTheKeysAndButtonsSay();
    void modalLoopReturnsTheResult_data();
    void modalLoopReturnsTheResult();
    void focusMovesInTabOrderWithWrap_data();
    void focusMovesInTabOrderWithWrap();
    void mouseEntryIntoTheTextBoxSelectsNothing();
    void spaceTogglesTheCheckBox();
    void okSavesTheTextAsTyped_data();
    void okSavesTheTextAsTyped();
    void failedWriteShowsOneStopBoxAndChangesNothingInForce();
    void okAfterTheSettingsWereReleasedIsDropped();
    void textTheFileCannotHoldLeavesTheOldFileWholeAndNothingInForce();
    void folderSyncFailingAfterTheWritePutsTheChangeInForceAndWarns();
    void textsFitTheirBoxes_data();
    void textsFitTheirBoxes();

private:
    // Puts these settings in force and leaves no settings file behind.
    void setInForce(const char* connectString, bool autoClose);
    // Goes through m_form, so it must not be called once the window has closed: Settings() is null
    // from then on.
    const SettingsInForce& inForce() const;
    // The main window on the test's settings file, its timer stopped, with "In force" and
    // AutoClose in force whatever the file says.
    void openMainWindow();
    // Holds both how the loop ended and whether OK itself ended it, since a forced end also
    // produces a result.
    struct Ended {
        int result;
        bool visibleAfterOk;
    };
    // Runs the dialog's modal loop and, inside it, unchecks the box, types text and presses OK,
    // with the folder's sync failing meanwhile when told; ends the loop where OK left it open.
    static Ended editAndPressOk(TfrmOpt& dialog, const QString& text, bool failFolderSync = false);
    // Shows the dialog as the active window, the focus where it opens.
    void showActive(TfrmOpt& dialog);

    // Declared before m_form, so that the window is destroyed first even without cleanup.
    std::unique_ptr<testsupport::TempDir> m_dir;
    std::string m_path;
    std::unique_ptr<TForm1> m_form;
};

// Runs before each row too, so no row sees a settings file left by another. The window is left to
// the tests.
void OptionsDialogTest::init()
{
    m_dir = std::make_unique<testsupport::TempDir>();
    m_path = m_dir->file("TAMBLE95.INI");
}

void OptionsDialogTest::cleanup()
{
    // The window goes before the directory that its settings file lies in.
    m_form.reset();
    m_dir.reset();
}

// Needs a living main window whose settings are not yet released. It deletes the settings file at
// the end, so a test writes its own file after this call, not before.
void OptionsDialogTest::setInForce(const char* connectString, bool autoClose)
{
    // Only the store puts settings in force, and only through the file; the test then sets the
    // file up as it needs it, starting from none.
    QVERIFY(Form1 && Form1->Settings());
    Form1->Settings()->SetOptions(connectString, autoClose);
    // Removing a file that is not there returns false, so this also checks that SetOptions really
    // wrote one.
    QVERIFY(QFile::remove(QString::fromStdString(m_path)));
}

const SettingsInForce& OptionsDialogTest::inForce() const
{
    return m_form->Settings()->InForce();
}

void OptionsDialogTest::openMainWindow()
{
    m_form = std::make_unique<TForm1>(QString::fromStdString(m_path));
    // A running timer would walk the desktop's windows whenever a test runs an event loop, and a
    // find could close the main window in the middle of the test.
    m_form->Timer1->stop();
    setInForce("In force", true);
}

// The edit is queued before exec() and runs once the dialog's loop turns. The lambda may hold
// references to these locals because exec() does not return before the dialog has ended.
OptionsDialogTest::Ended OptionsDialogTest::editAndPressOk(TfrmOpt& dialog, const QString& text, bool failFolderSync)
{
    // Starts as true, so that a timer that never ran reads as a dialog that OK did not close.
    bool visibleAfter = true;
    QTimer::singleShot(0, &dialog, [&] {
        dialog.CheckBox1->setChecked(false);
        dialog.Edit1->setText(text);
        // The fault is a global flag. It is raised just for the click, which saves before it
        // returns, and lowered at once so that it cannot reach a later write.
        syscallfaults::failFolderSync = failFolderSync;
        dialog.OKBtn->click();
        syscallfaults::failFolderSync = false;
        // Read before the forced end below, which would hide a dialog that OK had left open.
        visibleAfter = dialog.isVisible();
        // Without this a dialog that ignored OK would keep exec() running for good. The result 99
        // is neither mrOk nor mrCancel, so a test that checks the result fails.
        if (dialog.isVisible())
            dialog.done(99);
    });
    const int result = dialog.exec();
    return {result, visibleAfter};
}

void OptionsDialogTest::showActive(TfrmOpt& dialog)
{
    dialog.show();
    dialog.activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // and key checks have to wait for this.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
}

void OptionsDialogTest::fillsFromTheFileNotFromTheSettingsInForce_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("text");

    // A null array stands for no file at all, which is not the same as an empty file; the test
    // tells them apart with isNull().
    QTest::newRow("no file: the defaults") << QByteArray() << true << "Connected to";
    QTest::newRow("values in the file") << QByteArray("[Options]\nAutoClose=0\nConnectString=Linked with\n") << false
                                        << "Linked with";
    QTest::newRow("other section only") << QByteArray("[Other]\nAutoClose=0\nConnectString=x\n") << true
                                        << "Connected to";
    // A key that is present with no value yields an empty text; the default "Connected to" is for
    // a missing key.
    QTest::newRow("empty text kept") << QByteArray("[Options]\nAutoClose=1\nConnectString=\n") << true << "";
}

// Both settings in force are made to differ from what the row expects: a row with checked true has
// AutoClose false and "In force" in force. A dialog filled from them would fail on the box and on
// the text.
void OptionsDialogTest::fillsFromTheFileNotFromTheSettingsInForce()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, checked);
    QFETCH(QString, text);

    m_form = std::make_unique<TForm1>(QString::fromStdString(m_path));
    m_form->Timer1->stop();
    // The file changes by hand while the program runs; the settings in force differ.
    setInForce("In force", !checked);
    // For the row without a file nothing is written, and setInForce has already removed the one it
    // made.
    if (!file.isNull())
        writeAll(m_path, file);

    TfrmOpt dialog(m_form.get());
    QCOMPARE(dialog.objectName(), QStringLiteral("frmOpt"));
    QCOMPARE(dialog.CheckBox1->isChecked(), checked);
    QCOMPARE(dialog.Edit1->text(), text);
}

void OptionsDialogTest::opensCentredWithTheFocusOnOK()
{
    m_form = std::make_unique<TForm1>(QString::fromStdString(m_path));
    m_form->Timer1->stop();
    TfrmOpt dialog(m_form.get());
    showActive(dialog);
    // The cast gives QCOMPARE two operands of one type.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.OKBtn));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Options"));
    QCOMPARE(dialog.size(), QSize(347, 133));
    // Equal limits mean that the user cannot resize the dialog.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // The whole window, frame included, is centred.
    const QPoint offset = dialog.frameGeometry().center() - dialog.screen()->availableGeometry().center();
    // Leaves room for the rounding of two centres to whole pixels: an offset of (1,1) has length 2
    // and passes, (2,1) has length 3 and fails.
    QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
}

// Three rules are spread over the rows: Enter confirms from any control but Cancel, which it
// presses instead; Esc cancels wherever the focus is; and Shift, Ctrl or Alt with either key
// leaves the dialog open.
void OptionsDialogTest::endsAsTheKeysAndButtonsSay_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key"); // 0: the action column says what happens instead
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result"); // 0: still open

    // An int and not the enum, because a value streamed into a row must have exactly the type of
    // its column; the casts in the rows are there for the same reason.
    const int none = Qt::NoModifier;
    QTest::newRow("OK clicked") << "CheckBox1" << 0 << none << "click OK" << mrOk;
    QTest::newRow("Cancel clicked") << "CheckBox1" << 0 << none << "click Cancel" << mrCancel;
    QTest::newRow("close box") << "Edit1" << 0 << none << "close" << mrCancel;
    QTest::newRow("Enter on OK") << "OKBtn" << int(Qt::Key_Return) << none << "" << mrOk;
    QTest::newRow("Enter in the text box") << "Edit1" << int(Qt::Key_Return) << none << "" << mrOk;
    // The keypad's Enter arrives as another key code and with a modifier set, yet it must not be
    // taken for one of the modified keys that are ignored.
    QTest::newRow("keypad Enter in the text box") << "Edit1" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << ""
                                                  << mrOk;
    QTest::newRow("Enter on the check box") << "CheckBox1" << int(Qt::Key_Return) << none << "" << mrOk;
    QTest::newRow("Enter on Cancel presses Cancel") << "CancelBtn" << int(Qt::Key_Return) << none << "" << mrCancel;
    QTest::newRow("Esc on OK") << "OKBtn" << int(Qt::Key_Escape) << none << "" << mrCancel;
    QTest::newRow("Esc in the text box") << "Edit1" << int(Qt::Key_Escape) << none << "" << mrCancel;
    QTest::newRow("Space on OK") << "OKBtn" << int(Qt::Key_Space) << none << "" << mrOk;
    QTest::newRow("Space on Cancel") << "CancelBtn" << int(Qt::Key_Space) << none << "" << mrCancel;
    QTest::newRow("Shift+Enter on OK") << "OKBtn" << int(Qt::Key_Return) << int(Qt::ShiftModifier) << "" << 0;
    QTest::newRow("Ctrl+Enter in the text box") << "Edit1" << int(Qt::Key_Return) << int(Qt::ControlModifier) << ""
                                                << 0;
    QTest::newRow("Alt+Enter on Cancel") << "CancelBtn" << int(Qt::Key_Return) << int(Qt::AltModifier) << "" << 0;
    QTest::newRow("Shift+Esc") << "Edit1" << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << "" << 0;
    QTest::newRow("Ctrl+Esc") << "OKBtn" << int(Qt::Key_Escape) << int(Qt::ControlModifier) << "" << 0;
}

// Before the action the file says "From the file" with AutoClose 1, the settings in force say "In
// force" with false, and the controls say "Edited" and unchecked. After OK all three must agree;
// otherwise the file and the settings in force must each be as they were.
void OptionsDialogTest::endsAsTheKeysAndButtonsSay()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, action);
    QFETCH(int, result);

    m_form = std::make_unique<TForm1>(QString::fromStdString(m_path));
    m_form->Timer1->stop();
    setInForce("In force", false);
    writeAll(m_path, kFileValues);
    const QByteArray fileBefore = readAll(m_path);

    TfrmOpt dialog(m_form.get());
    showActive(dialog);
    dialog.CheckBox1->setChecked(false);
    dialog.Edit1->setText(QStringLiteral("Edited"));
    auto* target = dialog.findChild<QWidget*>(focus);
    QVERIFY(target);
    target->setFocus(Qt::OtherFocusReason);
    // Makes sure the focus really moved; otherwise the key below would test another control than
    // the row names.
    QCOMPARE(QApplication::focusWidget(), target);

    if (action == QLatin1String("click OK"))
        dialog.OKBtn->click();
    else if (action == QLatin1String("click Cancel"))
        dialog.CancelBtn->click();
    else if (action == QLatin1String("close"))
        dialog.close();
    else
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // Zero in the result column means that the dialog must still be open, and then there is no
    // final result to compare.
    QCOMPARE(dialog.isVisible(), result == 0);
    if (result != 0)
        QCOMPARE(dialog.result(), result);
    if (result == mrOk) {
        QCOMPARE(rawValue(m_path, "AutoClose"), std::optional<QByteArray>("0"));
        QCOMPARE(rawValue(m_path, "ConnectString"), std::optional<QByteArray>("Edited"));
        QCOMPARE(QByteArray(inForce().ConnectString), QByteArray("Edited"));
        QCOMPARE(inForce().AutoClose, false);
    } else {
        // Compares the whole file, so that even a rewrite with the same values in another layout
        // would fail.
        QCOMPARE(readAll(m_path), fileBefore);
        QCOMPARE(QByteArray(inForce().ConnectString), QByteArray("In force"));
        // False is also what an edit would have stored, so the text above is what shows that the
        // edit was dropped; this line shows that the file's 1 was not taken up either.
        QCOMPARE(inForce().AutoClose, false);
    }
    // The next opening reads the file afresh.
    TfrmOpt again(m_form.get());
    QCOMPARE(again.Edit1->text(), result == mrOk ? QStringLiteral("Edited") : QStringLiteral("From the file"));
    // After OK the file holds 0, in the other cases still the 1 of kFileValues.
    QCOMPARE(again.CheckBox1->isChecked(), result != mrOk);
}

void OptionsDialogTest::modalLoopReturnsTheResult_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("Enter") << int(Qt::Key_Return) << mrOk;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << mrCancel;
}

// Covers exec() itself, where the table of keys and buttons uses a dialog that is merely shown.
// The key is sent from inside the loop.
void OptionsDialogTest::modalLoopReturnsTheResult()
{
    QFETCH(int, key);
    QFETCH(int, result);

    m_form = std::make_unique<TForm1>(QString::fromStdString(m_path));
    m_form->Timer1->stop();
    TfrmOpt dialog(m_form.get());
    bool focusOnOK = false;
    QTimer::singleShot(0, &dialog, [&] {
        // Kept in a flag and checked after exec(), because a QVERIFY that failed in the lambda
        // would return before the key is sent and leave the loop running.
        focusOnOK = QTest::qWaitForWindowActive(&dialog) && QApplication::focusWidget() == dialog.OKBtn;
        // Falls back on the OK button because keyClick needs a widget; the missing focus is still
        // reported through focusOnOK.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog.OKBtn, Qt::Key(key));
        // Leaves a dialog that ignored the key anyway, so a failure cannot hang the test.
        if (dialog.isVisible())
            dialog.done(99);
    });
    QCOMPARE(dialog.exec(), result);
    QVERIFY(focusOnOK);
}

// The ring is OK, Cancel, check box, text box and back to OK. Right and Down go forward like Tab,
// Left and Up go back like Shift+Tab, but in the text box Right and Up belong to the caret and the
// focus stays.
void OptionsDialogTest::focusMovesInTabOrderWithWrap_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("to");

    QTest::newRow("Tab OK") << "OKBtn" << int(Qt::Key_Tab) << "CancelBtn";
    QTest::newRow("Tab Cancel") << "CancelBtn" << int(Qt::Key_Tab) << "CheckBox1";
    QTest::newRow("Tab check box") << "CheckBox1" << int(Qt::Key_Tab) << "Edit1";
    QTest::newRow("Tab wraps") << "Edit1" << int(Qt::Key_Tab) << "OKBtn";
    // Qt delivers Shift+Tab as a key of its own, Key_Backtab.
    QTest::newRow("Shift+Tab wraps") << "OKBtn" << int(Qt::Key_Backtab) << "Edit1";
    QTest::newRow("Shift+Tab check box") << "CheckBox1" << int(Qt::Key_Backtab) << "CancelBtn";
    QTest::newRow("Right") << "OKBtn" << int(Qt::Key_Right) << "CancelBtn";
    QTest::newRow("Down") << "CancelBtn" << int(Qt::Key_Down) << "CheckBox1";
    QTest::newRow("Down into the text box") << "CheckBox1" << int(Qt::Key_Down) << "Edit1";
    QTest::newRow("Left") << "CheckBox1" << int(Qt::Key_Left) << "CancelBtn";
    QTest::newRow("Up wraps") << "OKBtn" << int(Qt::Key_Up) << "Edit1";
    QTest::newRow("Left wraps") << "OKBtn" << int(Qt::Key_Left) << "Edit1";
    QTest::newRow("Right stays in the text box") << "Edit1" << int(Qt::Key_Right) << "Edit1";
    QTest::newRow("Up stays in the text box") << "Edit1" << int(Qt::Key_Up) << "Edit1";
}

// Checks two things for a move: where the focus lands, and what happens to the selection in the
// text box. Entering the box by key must select its whole text, while an arrow pressed inside it
// must not.
void OptionsDialogTest::focusMovesInTabOrderWithWrap()
{
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(QString, to);

    m_form = std::make_unique<TForm1>(QString::fromStdString(m_path));
    m_form->Timer1->stop();
    TfrmOpt dialog(m_form.get());
    showActive(dialog);
    dialog.Edit1->setText(QStringLiteral("Connected to"));
    // A caret inside the text and a partial selection, so a move and a select-all both show.
    dialog.Edit1->setSelection(2, 3);
    // QLineEdit selects its whole text when the focus comes by Tab but not for OtherFocusReason,
    // so the partial selection "nne" set above is still there when the key is sent.
    dialog.findChild<QWidget*>(from)->setFocus(Qt::OtherFocusReason);
    const bool selectionBefore = dialog.Edit1->hasSelectedText();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));

    QCOMPARE(QApplication::focusWidget()->objectName(), to);
    QVERIFY(dialog.isVisible());
    // Rows that start in the text box are left out, since there the focus did not enter it.
    if (to == QLatin1String("Edit1") && from != to)
        QCOMPARE(dialog.Edit1->selectedText(), QStringLiteral("Connected to"));
    if (from == QLatin1String("Edit1") && to == from) {
        // The arrow went to the caret: the selection was dropped, not extended to the whole text.
        QVERIFY(selectionBefore);
        QVERIFY(dialog.Edit1->selectedText() != QStringLiteral("Connected to"));
    }
}

// The counterpart of entry by key, which selects the whole text: a click places the caret and must
// leave nothing selected.
void OptionsDialogTest::mouseEntryIntoTheTextBoxSelectsNothing()
{
    m_form = std::make_unique<TForm1>(QString::fromStdString(m_path));
    m_form->Timer1->stop();
    TfrmOpt dialog(m_form.get());
    showActive(dialog);
    QTest::mouseClick(dialog.Edit1, Qt::LeftButton, {}, QPoint(20, 10));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.Edit1));
    QVERIFY(!dialog.Edit1->hasSelectedText());
}

void OptionsDialogTest::spaceTogglesTheCheckBox()
{
    m_form = std::make_unique<TForm1>(QString::fromStdString(m_path));
    m_form->Timer1->stop();
    TfrmOpt dialog(m_form.get());
    showActive(dialog);
    // With no settings file the box opens checked, by the default.
    QVERIFY(dialog.CheckBox1->isChecked());
    dialog.CheckBox1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(dialog.CheckBox1, Qt::Key_Space);
    QVERIFY(!dialog.CheckBox1->isChecked());
    QTest::keyClick(dialog.CheckBox1, Qt::Key_Space);
    QVERIFY(dialog.CheckBox1->isChecked());
    QVERIFY(dialog.isVisible());
    // Toggling alone stores nothing; no file existed before, so one here could come only from the
    // dialog.
    QVERIFY(!QFile::exists(QString::fromStdString(m_path)));
}

// The typed text, the text in force and the raw line in the file are separate columns because they
// can differ: a long text is cut in both places, and blanks at the ends get quotes in the file but
// not in force.
void OptionsDialogTest::okSavesTheTextAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<QByteArray>("raw"); // the line in the file; blanks at the ends are kept by quotes

    const QString e = QString::fromUtf8("\xC3\xA9"); // two bytes in UTF-8
    QTest::newRow("plain, cleared") << "Verbunden mit" << false << QByteArray("Verbunden mit")
                                    << QByteArray("Verbunden mit");
    QTest::newRow("empty") << "" << true << QByteArray("") << QByteArray("");
    QTest::newRow("blanks kept") << "  Connected to  " << true << QByteArray("  Connected to  ")
                                 << QByteArray("\"  Connected to  \"");
    // Shows the limit from above and the next row shows it from below: 300 bytes are cut to 255,
    // and exactly 255 stay whole.
    QTest::newRow("300 characters: the first 255") << QString(300, QLatin1Char('x')) << true
                                                    << QByteArray(255, 'x') << QByteArray(255, 'x');
    QTest::newRow("255 characters whole") << QString(255, QLatin1Char('y')) << false << QByteArray(255, 'y')
                                          << QByteArray(255, 'y');
    // 'a' then 200 two-byte letters: byte 255 would split one, so the cut backs off to 254.
    const QByteArray cut = QByteArray("a") + e.toUtf8().repeated(127);
    // The limit counts bytes, not characters: the typed text has 201 characters but 1 + 200 * 2 =
    // 401 bytes, and the text expected back is 1 + 127 * 2 = 255 bytes, which ends on a whole
    // letter.
    QTest::newRow("no half character at the cut") << QLatin1Char('a') + e.repeated(200) << true << cut << cut;
}

// The settings in force start as "In force" and the opposite of the row's check box, so neither
// check on them can pass unless OK changed them.
void OptionsDialogTest::okSavesTheTextAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(bool, checked);
    QFETCH(QByteArray, saved);
    QFETCH(QByteArray, raw);

    m_form = std::make_unique<TForm1>(QString::fromStdString(m_path));
    m_form->Timer1->stop();
    setInForce("In force", !checked);
    {
        TfrmOpt dialog(m_form.get());
        showActive(dialog);
        dialog.CheckBox1->setChecked(checked);
        dialog.Edit1->setText(typed);
        // Shows that the cut to 255 bytes happens on saving and not while typing.
        QCOMPARE(dialog.Edit1->text(), typed); // the box itself has no length limit
        QTest::keyClick(dialog.Edit1, Qt::Key_Return);
        QCOMPARE(dialog.result(), mrOk);
    }
    QCOMPARE(rawValue(m_path, "ConnectString"), std::optional<QByteArray>(raw));
    QCOMPARE(rawValue(m_path, "AutoClose"), std::optional<QByteArray>(checked ? "1" : "0"));
    QCOMPARE(QByteArray(inForce().ConnectString), saved);
    QCOMPARE(inForce().AutoClose, checked);

    // Opening again right after OK shows what was just saved.
    TfrmOpt again(m_form.get());
    QCOMPARE(again.CheckBox1->isChecked(), checked);
    // For a text that was too long the dialog shows the shortened one, since it is filled from the
    // file.
    QCOMPARE(again.Edit1->text().toUtf8(), saved);
}

void OptionsDialogTest::failedWriteShowsOneStopBoxAndChangesNothingInForce()
{
    // Has to come before the directory is made, because it writes and removes a file at that same
    // path.
    openMainWindow();
    // A directory where the settings file should be: every write fails.
    QVERIFY(QDir().mkpath(QString::fromStdString(m_path)));

    TfrmOpt dialog(m_form.get());
    // Must be there before OK is pressed, as the error box opens and is dealt with during the
    // click.
    BoxWatcher boxes;
    const Ended ended = editAndPressOk(dialog, QStringLiteral("Edited"));

    // A failed write does not keep the dialog open: it ends as OK, and the error box is what tells
    // the user.
    QCOMPARE(ended.result, mrOk);
    QVERIFY(!ended.visibleAfterOk);
    QCOMPARE(boxes.seen.size(), std::size_t{1});
    QCOMPARE(boxes.seen[0].text, QStringLiteral("Unable to write to %1.").arg(QString::fromStdString(m_path)));
    QCOMPARE(boxes.seen[0].caption, QStringLiteral("Tamble95"));
    // The caption is expected to hold at most 63 characters of the title; "Tamble95" has 8 and
    // stays whole.
    QCOMPARE(boxes.seen[0].caption, ApplicationTitle().left(63));
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
    QCOMPARE(QByteArray(inForce().ConnectString), QByteArray("In force"));
    QCOMPARE(inForce().AutoClose, true);
}

// Covers an OK that arrives when the main window has already closed. The dialog is never shown
// here; click() works on a hidden button as well.
void OptionsDialogTest::okAfterTheSettingsWereReleasedIsDropped()
{
    openMainWindow();
    TfrmOpt dialog(m_form.get());
    dialog.CheckBox1->setChecked(false);
    dialog.Edit1->setText(QStringLiteral("Edited"));

    m_form->close(); // releases the settings file
    QVERIFY(!m_form->Settings());
    dialog.OKBtn->click();

    QCOMPARE(dialog.result(), mrCancel);
    // openMainWindow left no file behind, so one found here would have been written by the late
    // OK.
    QVERIFY(!QFile::exists(QString::fromStdString(m_path)));
}

// The two options are saved together or not at all: the unchecked box alone could be written, but
// the file must keep its AutoClose=1 along with the old text.
void OptionsDialogTest::textTheFileCannotHoldLeavesTheOldFileWholeAndNothingInForce()
{
    openMainWindow();
    writeAll(m_path, kFileValues);

    TfrmOpt dialog(m_form.get());
    BoxWatcher boxes;
    // The check box could be stored; the text cannot (a line break would inject a key).
    editAndPressOk(dialog, QStringLiteral("Edited\nInjected=1"));
    // Makes sure the line edit kept the line break; had it dropped it, the text could have been
    // stored and the case would not be tested.
    QVERIFY(dialog.Edit1->text().contains(QLatin1Char('\n')));

    QCOMPARE(boxes.seen.size(), std::size_t{1});
    QCOMPARE(boxes.seen[0].text, QStringLiteral("Unable to write to %1.").arg(QString::fromStdString(m_path)));
    // Compared byte for byte, so neither a changed AutoClose nor an added Injected line can slip
    // through.
    QCOMPARE(readAll(m_path), QByteArray(kFileValues));
    QCOMPARE(QByteArray(inForce().ConnectString), QByteArray("In force"));
    QCOMPARE(inForce().AutoClose, true);
}

// Differs from a failed write in that the new file is already in place when the sync fails. The
// settings in force must then follow the file, and the box is a warning rather than an error.
void OptionsDialogTest::folderSyncFailingAfterTheWritePutsTheChangeInForceAndWarns()
{
    openMainWindow();
    // The old file holds other values for both keys, so the checks below show that it was really
    // replaced.
    writeAll(m_path, kFileValues);

    TfrmOpt dialog(m_form.get());
    BoxWatcher boxes;
    const Ended ended = editAndPressOk(dialog, QStringLiteral("Edited"), true);

    QCOMPARE(ended.result, mrOk);
    QCOMPARE(boxes.seen.size(), std::size_t{1});
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes.seen[0].caption, ApplicationTitle().left(63));
    QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("saved to %1 and are in force").arg(QString::fromStdString(m_path))),
             qPrintable(boxes.seen[0].text));
    QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("may be lost")), qPrintable(boxes.seen[0].text));
    QCOMPARE(rawValue(m_path, "AutoClose"), std::optional<QByteArray>("0"));
    QCOMPARE(rawValue(m_path, "ConnectString"), std::optional<QByteArray>("Edited"));
    QCOMPARE(QByteArray(inForce().ConnectString), QByteArray("Edited"));
    QCOMPARE(inForce().AutoClose, false);
}

void OptionsDialogTest::textsFitTheirBoxes_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("check box") << "CheckBox1";
    QTest::newRow("label") << "Label1";
    QTest::newRow("OK") << "OKBtn";
    QTest::newRow("Cancel") << "CancelBtn";
}

// Measures with the font and style of the running platform, so the outcome depends on the fonts
// the test finds there.
void OptionsDialogTest::textsFitTheirBoxes()
{
    QFETCH(QString, name);
    m_form = std::make_unique<TForm1>(QString::fromStdString(m_path));
    m_form->Timer1->stop();
    TfrmOpt dialog(m_form.get());
    auto* widget = dialog.findChild<QWidget*>(name);
    QVERIFY(widget);
    QString text;
    // The full width is right for the label; the check box and the buttons reduce it to what is
    // left for their text.
    int room = widget->width();
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        text = box->text();
        QStyleOptionButton option;
        option.initFrom(box);
        // Takes off the indicator and the gap beside it: with, say, 13 px and 4 px, a box 97 px
        // wide leaves 80 px for the text.
        room -= box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box)
                + box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        text = label->text();
    } else if (auto* button = qobject_cast<TBitBtn*>(widget)) {
        text = button->text();
        // The button tells where its caption goes, which need not be its full width.
        room = button->captionRect().width();
    }
    // An empty text would fit anywhere; this also catches a widget of a type that none of the
    // branches handles.
    QVERIFY(!text.isEmpty());
    QVERIFY2(widget->fontMetrics().horizontalAdvance(text) <= room,
             qPrintable(QStringLiteral("%1 px of text in %2 px").arg(widget->fontMetrics().horizontalAdvance(text)).arg(room)));
    // Fails just for a font taller than 13 px in a widget that is itself no higher than 13 px.
    QVERIFY(widget->fontMetrics().height() <= 13 || widget->height() > 13);
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(OptionsDialogTest)
#include "options_dialog_test.moc"
