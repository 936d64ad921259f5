// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The windows at twice the pixel density (QT_SCALE_FACTOR=2) on the offscreen platform: the
// logo and the buttons' glyphs are drawn for it, not the small images enlarged.

#include "tests/support/process.h"
#include "ui/bit_btn.h"
#include "ui/main_window.h"
#include "ui/options_dialog.h"
#include "ui/readable_colours.h"

#include <QApplication>
#include <QtTest>

namespace {

// How many of the image's aligned 2 x 2 blocks in the rectangle hold more than one colour:
// none where a small image was enlarged by doubling its pixels.
int mixedBlocks(const QImage& image, const QRect& rect)
{
    int mixed = 0;
    for (int y = rect.top() & ~1; y + 1 <= rect.bottom(); y += 2)
        for (int x = rect.left() & ~1; x + 1 <= rect.right(); x += 2) {
            const QRgb p = image.pixel(x, y);
            mixed += image.pixel(x + 1, y) != p || image.pixel(x, y + 1) != p || image.pixel(x + 1, y + 1) != p;
        }
    return mixed;
}

} // namespace

class HiDpiTest : public QObject {
    Q_OBJECT

private slots:
    void logoIsTheDrawingAtTwiceTheSize();
    void glyphsAreDrawnForTheDensity();

private:
    testsupport::TempDir m_dir;
};

void HiDpiTest::logoIsTheDrawingAtTwiceTheSize()
{
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    TForm1 form(QString::fromStdString(m_dir.file("TAMBLE95.INI")));
    form.Timer1->stop();
    form.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QWidget* client = form.centralWidget();
    const QImage shot = client->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.devicePixelRatio(), 2.0);

    // Pixel for pixel the large drawing, made readable and keyed as the small one would be.
    const QImage drawing(QStringLiteral(":/images/bitmap_1@2x.bmp"));
    QCOMPARE(drawing.size(), QSize(492, 190));
    const QColor face = client->palette().color(QPalette::Window);
    const QImage expected = KeyedLogo(
        ReadableImage(drawing, drawing.pixel(0, 0), face, client->palette().color(QPalette::WindowText)), face);
    const QRect logo(QPoint(70, 60) * 2, drawing.size());
    QCOMPARE(shot.copy(logo), expected);
    QVERIFY(mixedBlocks(shot, logo) > 500);
}

void HiDpiTest::glyphsAreDrawnForTheDensity()
{
    TfrmOpt options;
    options.show();
    QVERIFY(QTest::qWaitForWindowExposed(&options));
    for (auto [name, file] : {std::pair{"OKBtn", "glyph_ok"}, std::pair{"CancelBtn", "glyph_cancel"}}) {
        auto* button = options.findChild<TBitBtn*>(QLatin1String(name));
        QVERIFY(button);
        const QImage shot = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage drawing = QImage(QStringLiteral(":/images/%1@2x.png").arg(QLatin1String(file)))
                                   .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(drawing.size(), QSize(36, 36));
        // Every opaque pixel of the large drawing shows as it is, where the small glyph enlarged
        // (doubled or smoothed) would show its own steps or blur.
        const QPoint at = button->glyphRect().topLeft() * 2;
        int opaque = 0, differing = 0;
        for (int y = 0; y < drawing.height(); ++y)
            for (int x = 0; x < drawing.width(); ++x)
                if (qAlpha(drawing.pixel(x, y)) == 255) {
                    ++opaque;
                    differing += (shot.pixel(at + QPoint(x, y)) | 0xff000000u) != drawing.pixel(x, y);
                }
        QVERIFY2(opaque > 50, name);
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1: %2 of %3 pixels").arg(QLatin1String(name)).arg(differing).arg(opaque)));
    }
}

int main(int argc, char* argv[])
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    HiDpiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "hidpi_test.moc"
