// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#include "ui/screen_images.h"

#include <QFileInfo>
#include <QGuiApplication>

QImage ScreenImage(const QString& path, qreal scale)
{
    if (qApp && qApp->devicePixelRatio() * scale > 1) {
        const QFileInfo file(path);
        const QString doubled = file.path() + u'/' + file.completeBaseName() + QStringLiteral("@2x.") + file.suffix();
        QImage image(doubled);
        if (!image.isNull()) {
            // At ratio 2, 200 pixels count as 100, so layout sees the plain size.
            image.setDevicePixelRatio(2);
            return image;
        }
    }
    return QImage(path);
}
