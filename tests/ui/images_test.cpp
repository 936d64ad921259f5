// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The compiled-in images and the installed icon sizes: sizes, colour depth, palette,
// the logo's key colour and the icon's transparency.

#include <QFile>
#include <QImage>
#include <QSet>
#include <QtTest>

#include <array>

namespace {

// The order counts: the logo's colour table is compared entry by entry, while the icon's colours
// are only searched for here. qRgb sets full alpha, so the entries equal opaque pixels directly.
const std::array<QRgb, 16> kStandardPalette = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

// Reads four bytes, lowest first; the caller must keep at + 3 within the array. The cast to quint8
// comes before widening, since a signed char would spread its sign bit: the byte 0xF6 has to count
// as 246, not -10.
quint32 le32(const QByteArray& bytes, int at)
{
    return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16
           | quint32(quint8(bytes[at + 3])) << 24;
}

quint16 le16(const QByteArray& bytes, int at)
{
    // The bytes are joined as int, and the outer cast brings the value back to 16 bits.
    return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
}

QByteArray resource(const QString& name)
{
    QFile file(name);
    // A resource that cannot be opened yields an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The opaque colours of an image, and whether every one is of the standard palette.
QSet<QRgb> opaqueColours(const QImage& image)
{
    // Only collects the colours; judging them is left to the callers. Partly transparent pixels
    // are skipped, and in an image without an alpha channel each pixel counts as opaque.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                colours.insert(image.pixel(x, y) | 0xFF000000u);
    return colours;
}

// The match includes alpha, so a pixel of the right colour that is partly transparent does not
// count. The area must lie inside the image.
bool hasColourIn(const QImage& image, QRect area, QRgb colour)
{
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) == (colour | 0xFF000000u))
                return true;
    return false;
}

} // namespace

class ImagesTest : public QObject {
    Q_OBJECT

private slots:
    // The images live in a static library, whose resource object only a reference pulls in.
    void initTestCase() { Q_INIT_RESOURCE(tamble); }
    void logoIsA16ColourBitmapOnPureGreen_data();
    void logoIsA16ColourBitmapOnPureGreen();
    // Reads the raw directory entry before decoding, because the decoded image no longer tells how
    // many colours or images the file declares.
    void iconIsOne32x32ImageOf16ColoursWithTransparentCorners();
    void iconShowsItsParts();
    void glyphs_data();
    void glyphs();
    void installedIconSizes_data();
    void installedIconSizes();
};

void ImagesTest::logoIsA16ColourBitmapOnPureGreen_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("scale");
    QTest::newRow("the logo") << "bitmap_1.bmp" << 1;
    // Drawn anew at twice the size for HiDPI screens, in the same colours on the same key.
    QTest::newRow("its HiDPI drawing") << "bitmap_1@2x.bmp" << 2;
}

void ImagesTest::logoIsA16ColourBitmapOnPureGreen()
{
    QFETCH(QString, file);
    QFETCH(int, scale);
    const QByteArray bmp = resource(QStringLiteral(":/images/") + file);
    // Also stops the test on an empty array, before the fixed offsets below are read.
    QVERIFY(bmp.startsWith("BM"));
    // The file header takes 14 bytes, so this is the info header's own size, and the following
    // fields count on from here: width at 18, height at 22, bits per pixel at 28, compression at
    // 30.
    QCOMPARE(le32(bmp, 14), 40u);  // BITMAPINFOHEADER
    // The HiDPI row, with scale 2, expects 492 x 190.
    QCOMPARE(le32(bmp, 18), 246u * scale);
    QCOMPARE(le32(bmp, 22), 95u * scale);
    QCOMPARE(le16(bmp, 28), quint16(4));
    QCOMPARE(le32(bmp, 30), 0u); // uncompressed
    for (int i = 0; i < 16; ++i) {
        // The colour table follows the two headers, 14 + 40 = 54. Entry 1 starts at 58, where the
        // bytes 0, 0, 128 give qRgb(128, 0, 0).
        const int at = 54 + 4 * i; // blue, green, red, reserved
        QCOMPARE(qRgb(quint8(bmp[at + 2]), quint8(bmp[at + 1]), quint8(bmp[at])), kStandardPalette[i]);
    }

    const QImage logo = QImage::fromData(bmp, "BMP");
    QCOMPARE(logo.size(), QSize(246, 95) * scale);
    // The corner has to be background: the HiDPI test takes the colour of this pixel from the
    // large drawing and passes it on to ReadableImage.
    QCOMPARE(logo.pixel(0, 0), qRgb(0, 255, 0));
    // Lettering in black and white on the green, nothing else.
    QCOMPARE(opaqueColours(logo), (QSet<QRgb>{qRgb(0, 255, 0), qRgb(0, 0, 0), qRgb(255, 255, 255)}));
}

void ImagesTest::iconIsOne32x32ImageOf16ColoursWithTransparentCorners()
{
    const QByteArray ico = resource(QStringLiteral(":/images/mainicon.ico"));
    QCOMPARE(le16(ico, 2), quint16(1)); // an icon
    QCOMPARE(le16(ico, 4), quint16(1)); // one image
    // The first directory entry starts at byte 6 with width, height and number of colours, one
    // byte each; its bits per pixel are at 12.
    QCOMPARE(quint8(ico[6]), quint8(32));
    QCOMPARE(quint8(ico[7]), quint8(32));
    QCOMPARE(quint8(ico[8]), quint8(16));
    QCOMPARE(le16(ico, 12), quint16(4));

    const QImage icon = QImage::fromData(ico, "ICO");
    QCOMPARE(icon.size(), QSize(32, 32));
    QVERIFY(icon.hasAlphaChannel());
    // The last pixel of a 32-pixel side is 31.
    for (QPoint corner : {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31)})
        QCOMPARE(qAlpha(icon.pixel(corner)), 0);
    for (QRgb colour : opaqueColours(icon))
        QVERIFY(std::find(kStandardPalette.begin(), kStandardPalette.end(), colour) != kStandardPalette.end());

    // The PNG copy holds the same pixels.
    const QImage png(QStringLiteral(":/images/mainicon.png"));
    // Images of different formats do not compare as equal pixel by pixel, so both are brought to
    // the same one first.
    QCOMPARE(png.convertToFormat(QImage::Format_ARGB32), icon.convertToFormat(QImage::Format_ARGB32));
}

void ImagesTest::iconShowsItsParts()
{
    const QImage icon = QImage(QStringLiteral(":/images/mainicon.png")).convertToFormat(QImage::Format_ARGB32);
    // The quarters are 16 x 16 and the lower half is 32 x 16, so together they cover the icon
    // without overlapping.
    const QRect upperLeft(0, 0, 16, 16), upperRight(16, 0, 16, 16), lowerHalf(0, 16, 32, 16);
    QVERIFY(hasColourIn(icon, upperLeft, qRgb(255, 255, 0)));   // the telephone
    QVERIFY(hasColourIn(icon, upperLeft, qRgb(255, 0, 0)));     // the lights
    QVERIFY(hasColourIn(icon, upperLeft, qRgb(0, 255, 0)));
    QVERIFY(hasColourIn(icon, upperLeft, qRgb(192, 192, 192))); // the modem
    QVERIFY(hasColourIn(icon, upperRight, qRgb(255, 255, 0)));  // the loudspeaker
    QVERIFY(hasColourIn(icon, upperRight, qRgb(255, 255, 255))); // its waves
    QVERIFY(hasColourIn(icon, upperRight, qRgb(128, 128, 128)));
    QVERIFY(hasColourIn(icon, lowerHalf, qRgb(128, 0, 0)));     // the name
    // Dark red must be missing here, so finding it in the lower half says something about the
    // place and not just the palette.
    QVERIFY(!hasColourIn(icon, upperLeft, qRgb(128, 0, 0)));
}

void ImagesTest::glyphs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<int>("scale");
    QTest::newRow("check mark") << "glyph_ok" << qRgb(0, 255, 0) << 1;
    QTest::newRow("cross") << "glyph_cancel" << qRgb(255, 0, 0) << 1;
    // Drawn smooth at twice the size for HiDPI screens.
    QTest::newRow("check mark, HiDPI") << "glyph_ok" << qRgb(0, 255, 0) << 2;
    QTest::newRow("cross, HiDPI") << "glyph_cancel" << qRgb(255, 0, 0) << 2;
}

void ImagesTest::glyphs()
{
    QFETCH(QString, name);
    QFETCH(QRgb, colour);
    QFETCH(int, scale);

    const QString suffix = scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale);
    const QImage glyph(QStringLiteral(":/images/%1%2.png").arg(name, suffix));
    const QImage greyed(QStringLiteral(":/images/%1_disabled%2.png").arg(name, suffix));
    // 18 pixels at scale 1 and 36 at scale 2, the size the HiDPI test expects too.
    const int size = 18 * scale;
    QCOMPARE(glyph.size(), QSize(size, size));
    QCOMPARE(greyed.size(), QSize(size, size));
    QCOMPARE(qAlpha(glyph.pixel(0, 0)), 0);
    // Smooth edges may mix colours, but at least one fully opaque pixel must have the pure one.
    QVERIFY(hasColourIn(glyph.convertToFormat(QImage::Format_ARGB32), glyph.rect(), colour));
    // The greyed variant is greys and white only, in the same place.
    for (QRgb c : opaqueColours(greyed))
        QVERIFY(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c));
    // Checked in one direction only: the greyed glyph must cover each opaque pixel of the normal
    // one, but may be opaque in further places.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (qAlpha(glyph.pixel(x, y)) == 255)
                QVERIFY(qAlpha(greyed.pixel(x, y)) == 255);
}

void ImagesTest::installedIconSizes_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 32, 48, 64, 128})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void ImagesTest::installedIconSizes()
{
    QFETCH(int, size);
    // One arg() fills both places of %1, so 48 gives 48x48. The file comes from the source tree,
    // not from the compiled-in resources.
    const QImage icon(QStringLiteral(TAMBLE_SOURCE_DIR "/resources/icons/hicolor/%1x%1/apps/tamble.png").arg(size));
    // An icon that failed to load has size 0 x 0 and stops here, before its pixels are read.
    QCOMPARE(icon.size(), QSize(size, size));
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(size - 1, size - 1)), 0);
}

QTEST_MAIN(ImagesTest)
#include "images_test.moc"
