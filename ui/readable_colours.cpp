// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#include "ui/readable_colours.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

double channel(double value)
{
    // Undoes the sRGB encoding to give linear light: a straight line near black, a power curve
    // above it.
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour)
{
    // The weights sum to 1, so black gives 0 and white 1, with green counting most.
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

QColor mixed(const QColor& from, const QColor& to, double share)
{
    const auto mix = [share](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * share)); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter; white on
    // black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableColour(const QColor& wanted, const QColor& background, const QColor& toward, double ratio)
{
    if (ContrastRatio(wanted, background) >= ratio)
        return wanted.toRgb();
    // The search below needs an end that reads, so this case has to leave first.
    if (ContrastRatio(toward, background) < ratio) {
        const QColor black(Qt::black), white(Qt::white);
        return ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
    }
    // The least mixing that reads: contrast grows as the mix nears `toward`.
    double low = 0, high = 1;
    // Twelve halvings narrow the range to 1/4096; `high` moves only to shares that read, `low`
    // only to shares that do not.
    for (int step = 0; step < 12; ++step) {
        const double middle = (low + high) / 2;
        (ContrastRatio(mixed(wanted, toward, middle), background) >= ratio ? high : low) = middle;
    }
    // Rounding to whole channel values may lose a hair: go on in small steps until it holds.
    QColor result = mixed(wanted, toward, high);
    for (double share = high; ContrastRatio(result, background) < ratio && share < 1;) {
        share = std::min(1.0, share + 1.0 / 256);
        result = mixed(wanted, toward, share);
    }
    return result;
}

QImage ReadableImage(const QImage& image, QRgb keep, const QColor& background, const QColor& toward)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    // Holds the result for each distinct colour, so the search runs once per colour and not once
    // per pixel.
    QHash<QRgb, QRgb> made;
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // The top byte is set here and in `keep`, so the comparison and the lookup depend on
            // red, green and blue alone.
            const QRgb pixel = line[x] | 0xff000000u;
            if (pixel == (keep | 0xff000000u))
                continue;
            auto found = made.find(pixel);
            if (found == made.end())
                found = made.insert(pixel, ReadableColour(QColor(pixel), background, toward).rgb());
            line[x] = *found;
        }
    }
    return out;
}
