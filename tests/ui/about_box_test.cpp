// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The About box on the offscreen platform: its keys, its icon and its texts.

#include "tests/support/process.h"
#include "ui/about_box.h"
#include "ui/bit_btn.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QtTest>

#include <memory>

// Opens the About box over a main window and checks how keys, a click and the close box end it,
// which pixels its icon shows and whether its texts fit. QtTest calls init before and cleanup
// after each test function, and again for each data row, so no row sees the window or folder of
// another. The tests share just those two members. Each test builds its own box on the stack, so
// the box is gone before cleanup deletes the window it was given.
class AboutBoxTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void endsAsTheKeysSay_data();
    void endsAsTheKeysSay();
    void modalLoopEndsWithOKOnEnter();
    void iconIsDrawnUnscaledTopLeftOnThePanel();
    void textsWrapAndFitTheirBoxes_data();
    void textsWrapAndFitTheirBoxes();

private:
    // Declared before m_form, so that the members' reverse order of destruction also takes the
    // window before the folder.
    std::unique_ptr<testsupport::TempDir> m_dir;
    std::unique_ptr<TForm1> m_form;
};

void AboutBoxTest::init()
{
    m_dir = std::make_unique<testsupport::TempDir>();
    m_form = std::make_unique<TForm1>(QString::fromStdString(m_dir->file("TAMBLE95.INI")));
    // A stopped timer cannot fire while a test runs an event loop, as the waits for the window and
    // exec() do.
    m_form->Timer1->stop();
}

void AboutBoxTest::cleanup()
{
    // The reverse of init: the window goes while the folder of its INI path still exists.
    m_form.reset();
    m_dir.reset();
}

void AboutBoxTest::endsAsTheKeysSay_data()
{
    QTest::addColumn<int>("key"); // 0: the close box, -1: a mouse click on OK
    QTest::addColumn<int>("modifiers");
    // Since 0 stands for a box that stays open, it can be no real result here; mrOk and mrCancel
    // must differ from it.
    QTest::addColumn<int>("result"); // 0: still open

    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << mrOk;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << mrOk;
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << mrOk;
    QTest::newRow("click") << -1 << int(Qt::NoModifier) << mrOk;
    QTest::newRow("Esc does nothing") << int(Qt::Key_Escape) << int(Qt::NoModifier) << 0;
    QTest::newRow("Shift+Esc does nothing") << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << 0;
    QTest::newRow("close box") << 0 << int(Qt::NoModifier) << mrCancel;
}

void AboutBoxTest::endsAsTheKeysSay()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, result);

    TAboutBox box(m_form.get());
    QCOMPARE(box.objectName(), QStringLiteral("AboutBox"));
    box.show();
    box.activateWindow();
    // Without an active window there is no focus widget, and the key click below needs one.
    QVERIFY(QTest::qWaitForWindowActive(&box));
    // A mismatch returns from the test, so past this line the focus widget is the OK button and
    // not null.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box.OKButton));

    if (key == 0)
        box.close();
    else if (key == -1)
        QTest::mouseClick(box.OKButton, Qt::LeftButton);
    else
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(box.isVisible(), result == 0);
    // A box that is still open has no result to compare, so the Esc rows end with the visibility
    // check.
    if (result != 0)
        QCOMPARE(box.result(), result);
}

void AboutBoxTest::modalLoopEndsWithOKOnEnter()
{
    TAboutBox box(m_form.get());
    bool openAfterEsc = false;
    // A zero timeout fires only once an event loop runs, here the one inside exec(). The locals
    // captured by reference outlive the lambda's run, as exec() returns before they go.
    QTimer::singleShot(0, &box, [&] {
        QVERIFY(QTest::qWaitForWindowActive(&box));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        openAfterEsc = box.isVisible();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Ends a box that Enter left open, so that exec() returns and the comparison with mrOk
        // decides, rather than the loop waiting on.
        if (box.isVisible())
            box.done(99);
    });
    QCOMPARE(box.exec(), mrOk);
    // Starts as false, so it also fails when the lambda never got as far as the Esc.
    QVERIFY(openAfterEsc);
}

void AboutBoxTest::iconIsDrawnUnscaledTopLeftOnThePanel()
{
    TAboutBox box(m_form.get());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The label is larger than the 32 x 32 icon: 9 columns at its right and 1 row at its bottom
    // stay free, which tells an unscaled icon at the top left from a stretched or centred one.
    QCOMPARE(box.ProgramIcon->geometry(), QRect(24, 8, 41, 33));
    QCOMPARE(box.ProgramIcon->parentWidget(), static_cast<QWidget*>(box.Panel1));

    QCOMPARE(box.ProgramIcon->pixmap().size(), QSize(32, 32));
    const QImage icon(QStringLiteral(":/images/mainicon.png"));
    QCOMPARE(icon.size(), QSize(32, 32));
    const QImage panel = box.Panel1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor face = box.Panel1->palette().color(QPalette::Button);
    QImage expected(41, 33, QImage::Format_RGB32);
    expected.fill(face);
    {
        // The block ends the painter before expected is read. Drawing blends the icon over the
        // face colour, so its transparent pixels keep that colour.
        QPainter painter(&expected);
        painter.drawImage(0, 0, icon);
    }
    // The geometry is relative to Panel1, so it can cut the label straight out of the panel's
    // picture, as long as that is grabbed at one pixel per unit.
    const QImage drawn = panel.copy(box.ProgramIcon->geometry());
    QCOMPARE(drawn.size(), expected.size());
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            QVERIFY2(drawn.pixel(x, y) == expected.pixel(x, y), qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
    // The icon's transparent corner shows the panel, and so does the box beyond 32 x 32.
    QCOMPARE(QColor(drawn.pixel(0, 0)), face);
    // The last pixel of the 41 x 33 label, outside the icon.
    QCOMPARE(QColor(drawn.pixel(40, 32)), face);
    QCOMPARE(QColor(drawn.pixel(2, 2)), QColor(255, 255, 0)); // the telephone, not an empty box
}

void AboutBoxTest::textsWrapAndFitTheirBoxes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");

    QTest::newRow("product") << "ProductName" << "Tamble" << 1;
    QTest::newRow("version") << "Version" << "for Windows 95  - version 1.0" << 1;
    QTest::newRow("rights") << "RightsNotice" << "Copyright (c) 2026 The Tamble authors" << 1;
    QTest::newRow("contact") << "Label1" << "e-mail: tamble@example.org" << 1;
    QTest::newRow("feedback") << "Label3" << "Doubts? Ideas? Bugs? Any feedback is welcome!!" << 1;
    QTest::newRow("trademark: two lines") << "Label2" << "Windows 95 is a registered trademark of Microsoft Corp."
                                          << 2;
    QTest::newRow("comments empty") << "Comments" << "" << 0;
}

void AboutBoxTest::textsWrapAndFitTheirBoxes()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, lines);

    TAboutBox box(m_form.get());
    auto* label = box.findChild<QLabel*>(name);
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QVERIFY(label->wordWrap());
    if (lines == 0)
        return;
    const QFontMetrics metrics = label->fontMetrics();
    // The height of 1000 only gives room, so that the label's width alone decides where the text
    // wraps.
    const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), 1000), Qt::TextWordWrap, text);
    // The last line may lack its leading, hence the rounding: with a spacing of 15 and a leading
    // of 1, two lines need 29 pixels, and 29 / 15 = 1.93 gives 2.
    QCOMPARE(qRound(double(needed.height()) / metrics.lineSpacing()), lines);
    // A one-line text fits its box; the trademark's second line starts within the box.
    QVERIFY(metrics.lineSpacing() * (lines - 1) < label->height());
    // For one line the check above only asks for a height over 0, so this one does the work.
    QVERIFY(metrics.height() <= label->height());
    QCOMPARE(label->font().bold(), name == QLatin1String("ProductName"));
}

QTEST_MAIN(AboutBoxTest)
#include "about_box_test.moc"
