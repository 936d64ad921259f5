// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The windows in the light default, a dark and a high-contrast palette, on the offscreen
// platform: every text stands out from its background, the banner's too, and so does the logo.
// With TAMBLE_SCREENSHOTS naming a folder, the screenshots measured are saved there.

#include "tests/support/process.h"
#include "ui/about_box.h"
#include "ui/main_window.h"
#include "ui/options_dialog.h"
#include "ui/readable_colours.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(QPalette)

namespace {

QPalette darkPalette()
{
    // Colours of a common dark scheme: near-black faces, near-white text.
    QPalette p;
    for (auto [role, colour] : std::initializer_list<std::pair<QPalette::ColorRole, QColor>>{
             {QPalette::Window, QColor(32, 35, 38)},       {QPalette::WindowText, QColor(252, 252, 252)},
             {QPalette::Button, QColor(41, 44, 48)},       {QPalette::ButtonText, QColor(252, 252, 252)},
             {QPalette::Base, QColor(20, 22, 24)},         {QPalette::Text, QColor(252, 252, 252)},
             {QPalette::Light, QColor(64, 68, 74)},        {QPalette::Dark, QColor(16, 17, 19)},
             {QPalette::Mid, QColor(36, 39, 42)},          {QPalette::Highlight, QColor(61, 174, 233)},
             {QPalette::HighlightedText, QColor(252, 252, 252)}})
        p.setColor(role, colour);
    return p;
}

QPalette highContrastPalette()
{
    QPalette p(QColor(Qt::black), QColor(Qt::black));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::Light,
                                     QPalette::BrightText, QPalette::HighlightedText})
        p.setColor(role, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0, 255, 255));
    p.setColor(QPalette::HighlightedText, Qt::black);
    return p;
}

// The commonest colour of the image: the background its text or picture is drawn on.
QRgb background(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb commonest = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            commonest = it.key();
        }
    return commonest;
}

struct Ink {
    double contrast = 1; // of the text's own colour, its strongest pixels, against the background
    int strongPixels = 0; // how many pixels stand at 4.5:1 or more
};

// A text's ink: its antialiased edges blend into the background, the strokes' cores show its colour.
Ink inkOf(const QImage& image)
{
    const QColor back(background(image));
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double contrast = ContrastRatio(QColor(image.pixel(x, y)), back);
            ink.contrast = std::max(ink.contrast, contrast);
            ink.strongPixels += contrast >= kReadableContrast;
        }
    return ink;
}

void save(const QImage& image, const QString& name)
{
    const QString folder = qEnvironmentVariable("TAMBLE_SCREENSHOTS");
    if (!folder.isEmpty() && QDir().mkpath(folder))
        image.save(folder + u'/' + name + QStringLiteral(".png"));
}

// Every label with text in the window reads on its own box.
void checkLabels(QWidget* window, const QString& palette)
{
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text().isEmpty() || !label->isVisibleTo(window))
            continue;
        const Ink ink = inkOf(label->grab().toImage());
        qInfo("%s: %s %s at %.2f:1", qPrintable(palette), qPrintable(window->objectName()),
              qPrintable(label->text()), ink.contrast);
        QVERIFY2(ink.contrast >= kReadableContrast && ink.strongPixels >= 5,
                 qPrintable(QStringLiteral("%1: %2 at %3:1")
                                .arg(palette, label->text())
                                .arg(ink.contrast, 0, 'f', 2)));
    }
}

} // namespace

class PaletteTest : public QObject {
    Q_OBJECT

private slots:
    void readableColourKeepsWhatReadsAndMixesWhatDoesNot_data();
    void readableColourKeepsWhatReadsAndMixesWhatDoesNot();
    void windowsReadInEveryPalette_data();
    void windowsReadInEveryPalette();
    void paletteChangeWhileRunningIsFollowed();

private:
    testsupport::TempDir m_dir;
};

void PaletteTest::readableColourKeepsWhatReadsAndMixesWhatDoesNot_data()
{
    QTest::addColumn<QColor>("wanted");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("toward");
    QTest::addColumn<bool>("kept");
    QTest::newRow("maroon on light grey") << QColor(128, 0, 0) << QColor(239, 239, 239) << QColor(Qt::black) << true;
    QTest::newRow("navy on white") << QColor(0, 0, 128) << QColor(Qt::white) << QColor(Qt::black) << true;
    QTest::newRow("maroon on dark") << QColor(128, 0, 0) << QColor(32, 35, 38) << QColor(252, 252, 252) << false;
    QTest::newRow("navy on black") << QColor(0, 0, 128) << QColor(Qt::black) << QColor(Qt::white) << false;
    QTest::newRow("white on light grey") << QColor(Qt::white) << QColor(239, 239, 239) << QColor(Qt::black) << false;
    // A palette whose own text would not read: black or white instead.
    QTest::newRow("text colour too weak") << QColor(0, 0, 128) << QColor(40, 40, 40) << QColor(60, 60, 60) << false;
}

void PaletteTest::readableColourKeepsWhatReadsAndMixesWhatDoesNot()
{
    QFETCH(QColor, wanted);
    QFETCH(QColor, background);
    QFETCH(QColor, toward);
    QFETCH(bool, kept);
    const QColor made = ReadableColour(wanted, background, toward);
    QVERIFY2(ContrastRatio(made, background) >= kReadableContrast, qPrintable(made.name()));
    QCOMPARE(made == wanted, kept);
    if (!kept && ContrastRatio(toward, background) >= kReadableContrast) {
        // No further from the wanted colour than it needs: a step back no longer reads.
        const QColor back((made.red() * 15 + wanted.red()) / 16, (made.green() * 15 + wanted.green()) / 16,
                          (made.blue() * 15 + wanted.blue()) / 16);
        QVERIFY2(ContrastRatio(back, background) < kReadableContrast + 0.3, qPrintable(made.name()));
    }
}

void PaletteTest::windowsReadInEveryPalette_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("light") << QApplication::style()->standardPalette();
    QTest::newRow("dark") << darkPalette();
    QTest::newRow("high contrast") << highContrastPalette();
}

void PaletteTest::windowsReadInEveryPalette()
{
    QFETCH(QPalette, palette);
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    QApplication::setPalette(palette);

    TForm1 form(QString::fromStdString(m_dir.file("TAMBLE95.INI")));
    form.Timer1->stop();
    form.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QWidget* client = form.centralWidget();
    const QImage shot = client->grab().toImage();
    save(form.grab().toImage(), QStringLiteral("main-") + name);

    // The banner's letters on boxes of the window's own colour, each readable there.
    const QColor face = client->palette().color(QPalette::Window);
    for (QLabel* label : client->findChildren<QLabel*>()) {
        const QImage box = label->grab().toImage();
        QCOMPARE(QColor(background(box)), face);
    }
    checkLabels(client, name);

    // Every part of the logo stands out from the window: each pixel that is not the key.
    const QImage logo(QStringLiteral(":/images/bitmap_1.bmp"));
    const QRgb key = logo.pixel(0, 0);
    const QPoint origin = form.findChild<QWidget*>(QStringLiteral("Logo"))->pos();
    double weakest = 21;
    for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x)
            if (logo.pixel(x, y) != key)
                weakest = std::min(weakest, ContrastRatio(QColor(shot.pixel(origin + QPoint(x, y))), face));
    qInfo("%s: the logo's weakest part at %.2f:1", qPrintable(name), weakest);
    QVERIFY2(weakest >= kReadableContrast, qPrintable(QString::number(weakest)));

    TfrmOpt options(&form);
    options.show();
    QVERIFY(QTest::qWaitForWindowExposed(&options));
    save(options.grab().toImage(), QStringLiteral("options-") + name);
    checkLabels(&options, name);

    TAboutBox about(&form);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    save(about.grab().toImage(), QStringLiteral("about-") + name);
    checkLabels(&about, name);
    QApplication::setPalette(QApplication::style()->standardPalette());
}

void PaletteTest::paletteChangeWhileRunningIsFollowed()
{
    QApplication::setPalette(QApplication::style()->standardPalette());
    TForm1 form(QString::fromStdString(m_dir.file("TAMBLE95.INI")));
    form.Timer1->stop();
    form.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QApplication::setPalette(highContrastPalette());
    QCoreApplication::processEvents();
    checkLabels(form.centralWidget(), QStringLiteral("changed to high contrast"));
    const QImage logo = form.LogoBitmap()->toImage();
    QCOMPARE(logo.pixel(0, 0), QColor(Qt::black).rgb());
    QApplication::setPalette(QApplication::style()->standardPalette());
}

QTEST_MAIN(PaletteTest)
#include "palette_test.moc"
