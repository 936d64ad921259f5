// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <vector>

namespace testsupport {

// What a stop box showed while it was up.
struct SeenBox {
    QString text;
    QString caption;
    QMessageBox::Icon icon;
};

// Watches for message boxes while a modal loop runs, notes each and presses its OK.
class BoxWatcher {
public:
    BoxWatcher()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible())
                    continue;
                seen.push_back({box->text(), box->windowTitle(), box->icon()});
                box->button(QMessageBox::Ok)->click();
            }
        });
        m_timer.start(20);
    }
    std::vector<SeenBox> seen;

private:
    QTimer m_timer;
};

} // namespace testsupport
