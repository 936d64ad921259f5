// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The windows with the desktop's default font and with a 16-point one, on the offscreen
// platform: with the larger font every text is larger, the windows grow, and each text still
// fits its box.

#include "tests/support/process.h"
#include "ui/about_box.h"
#include "ui/bit_btn.h"
#include "ui/main_window.h"
#include "ui/options_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <functional>
#include <map>

namespace {

// What the test compares between the two fonts, by window and by part.
struct Measure {
    // Plain values, because the measured window is destroyed before the two measures are compared.
    QSize window;
    std::map<QString, int> textHeights; // each text's line height, by the part's name
};

// Every text fits its part's box; the failures, as the part's name and its text.
QStringList unfitting(QWidget* window)
{
    QStringList failures;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // The search goes down through all descendants, so it can also meet labels of another
        // window that has this one as its parent; those are left out.
        if (label->text().isEmpty() || label->window() != window)
            continue;
        // With the label's own alignment and wrapping, the rectangle lies where the text would, so
        // the check below covers its position as well as its size.
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect need = label->fontMetrics().boundingRect(label->contentsRect(), flags, label->text());
        if (!label->contentsRect().contains(need))
            failures << QStringLiteral("%1 '%2' needs %3x%4 in %5x%6")
                            .arg(label->objectName(), label->text())
                            .arg(need.width())
                            .arg(need.height())
                            .arg(label->width())
                            .arg(label->height());
    }
    // The width comes from the size hint, which counts the indicator beside the text; the font
    // alone would miss it.
    for (QCheckBox* box : window->findChildren<QCheckBox*>())
        if (box->sizeHint().width() > box->width() || box->fontMetrics().height() > box->height())
            failures << box->objectName();
    for (TBitBtn* button : window->findChildren<TBitBtn*>()) {
        const QFontMetrics metrics = button->fontMetrics();
        // QRect::right() is the last column inside the glyph, so this counts the columns after it.
        // A glyph 18 wide at x = 5 ends at 22; in a button 75 wide, 75 - 22 - 1 = 52 columns are
        // left, 23 to 74.
        const int free = button->width() - button->glyphRect().right() - 1;
        if (metrics.horizontalAdvance(button->text()) > free || metrics.height() > button->height())
            failures << button->objectName();
    }
    for (QLineEdit* edit : window->findChildren<QLineEdit*>())
        if (edit->window() == window && edit->fontMetrics().height() > edit->contentsRect().height())
            failures << edit->objectName();
    return failures;
}

// With TAMBLE_SCREENSHOTS naming a folder, the window is saved there to be looked at.
void save(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("TAMBLE_SCREENSHOTS");
    // mkpath also succeeds for a folder that exists already, so later windows are saved beside the
    // first.
    if (!folder.isEmpty() && QDir().mkpath(folder))
        window->grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

Measure measure(QWidget* window)
{
    Measure m{window->size(), {}};
    // The map is keyed by object name, so parts without one are left out, and of two parts with
    // the same name the later would replace the earlier.
    for (QWidget* part : window->findChildren<QWidget*>())
        if (part->window() == window && !part->objectName().isEmpty())
            m.textHeights[part->objectName()] = part->fontMetrics().height();
    return m;
}

} // namespace

class DesktopFontTest : public QObject {
    Q_OBJECT

private slots:
    void windowsGrowWithTheDesktopFont_data();
    void windowsGrowWithTheDesktopFont();

private:
    // One folder for all rows, so each window gets the same INI path under both fonts.
    testsupport::TempDir m_dir;
};

void DesktopFontTest::windowsGrowWithTheDesktopFont_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("main window") << "main";
    QTest::newRow("Options") << "options";
    QTest::newRow("About") << "about";
}

void DesktopFontTest::windowsGrowWithTheDesktopFont()
{
    QFETCH(QString, window);
    const QFont desktop = QApplication::font();
    // Builds the window anew on each call, so that it is constructed under the font then in force,
    // and destroys it on return. What look needs later it must copy out, as measure does.
    const auto open = [&](const std::function<void(QWidget*)>& look) {
        TForm1 form(QString::fromStdString(m_dir.file("TAMBLE95.INI")));
        form.Timer1->stop();
        if (window == QLatin1String("main")) {
            look(&form);
        } else if (window == QLatin1String("options")) {
            // Declared after form, so the dialog is destroyed before the window it was given.
            TfrmOpt options(&form);
            look(&options);
        } else {
            // Reached by any name other than "main" and "options".
            TAboutBox about(&form);
            look(&about);
        }
    };
    Measure ordinary, large;
    open([&](QWidget* w) {
        // Saved before the check, so that a failing layout leaves its picture too.
        save(w, window + QStringLiteral("-default-font"));
        QVERIFY2(unfitting(w).isEmpty(), qPrintable(unfitting(w).join(u'\n')));
        ordinary = measure(w);
    });

    QFont big = desktop;
    big.setPointSizeF(16);
    QApplication::setFont(big);
    // The checks return early on failure; the guard puts the font back on that way out too.
    // Otherwise the next row would take the 16-point font for the desktop's own.
    const auto restore = qScopeGuard([&] { QApplication::setFont(desktop); });
    open([&](QWidget* w) {
        save(w, window + QStringLiteral("-16pt-font"));
        QVERIFY2(unfitting(w).isEmpty(), qPrintable(unfitting(w).join(u'\n')));
        large = measure(w);
    });

    // Growing in one direction is not enough: both width and height must exceed the ordinary ones.
    QVERIFY2(large.window.width() > ordinary.window.width() && large.window.height() > ordinary.window.height(),
             qPrintable(QStringLiteral("%1x%2").arg(large.window.width()).arg(large.window.height())));
    // A part missing from the second measure reads as 0 through operator[] and so fails the
    // comparison. Parts found only in the second one are not looked at.
    for (const auto& [name, height] : ordinary.textHeights)
        QVERIFY2(large.textHeights[name] > height,
                 qPrintable(QStringLiteral("%1: %2 px, %3 px before").arg(name).arg(large.textHeights[name]).arg(height)));
}

QTEST_MAIN(DesktopFontTest)
#include "desktop_font_test.moc"
