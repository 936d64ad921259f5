// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QString>

// The compiled-in image at `path` as drawn for the screens' pixel density, to be shown `scale`
// times its size: its "@2x" drawing (twice the size, with a device pixel ratio of 2) where a
// screen has more than one device pixel per pixel or the image is shown larger, and the
// drawing exists; else the image itself.
QImage ScreenImage(const QString& path, qreal scale = 1);
