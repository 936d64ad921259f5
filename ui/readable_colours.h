// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>

// What text needs against its background to be read (WCAG's threshold for ordinary text).
inline constexpr double kReadableContrast = 4.5;

// WCAG's contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// The wanted colour where it stands at the ratio against the background; else the colour
// mixed toward `toward` (the palette's text colour, which is read on that background) just as
// far as it must go; black or white, the better, where even `toward` falls short.
QColor ReadableColour(const QColor& wanted, const QColor& background, const QColor& toward,
                      double ratio = kReadableContrast);

// The image with every colour but `keep` made readable on the background as above; each
// colour keeps its pixels, so a picture of several colours keeps its parts apart.
QImage ReadableImage(const QImage& image, QRgb keep, const QColor& background, const QColor& toward);
