// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "ui/dialog_window.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// The tightest fit of the layouts: this caption in its 130-pixel label, with a margin.
constexpr auto kReferenceText = "Dial-Up connect dialog title:";
constexpr int kReferenceWidth = 124;
// The layouts' line height: every one-line text box of the dialogs is this tall.
constexpr int kLineHeight = 13;
constexpr qreal kSmallestPointSize = 5;

// The largest desktop font that the layouts were made for: desktops' defaults are 9 to 11
// points. Beyond it the windows grow with the font.
constexpr qreal kOrdinaryPointSize = 11;

QRect scaled(const QRect& rect, qreal scale)
{
    return QRect(qRound(rect.x() * scale), qRound(rect.y() * scale), qRound(rect.width() * scale),
                 qRound(rect.height() * scale));
}

// Substitutes with tall ascenders and descenders (Noto Sans, the default of many desktops)
// would be cut off at the bottom of their boxes; such a font is made smaller until it fits.
void fitLineHeight(QFont& font)
{
    qreal size = font.pointSizeF();
    const int lineHeight = qRound(kLineHeight * DesktopFontScale());
    while (size > kSmallestPointSize && QFontMetrics(font).height() > lineHeight) {
        size -= 0.25;
        font.setPointSizeF(size);
    }
}

} // namespace

void FitSubstitutedFont(QWidget* window)
{
    QFont font = window->font();
    if (QFontInfo(font).family().compare(font.family(), Qt::CaseInsensitive) == 0)
        return;
    fitLineHeight(font);
    const int width = QFontMetrics(font).horizontalAdvance(QString::fromLatin1(kReferenceText));
    const int referenceWidth = qRound(kReferenceWidth * DesktopFontScale());
    if (width > referenceWidth)
        font.setStretch(std::max(50, referenceWidth * 100 / width));
    window->setFont(font);
}

qreal DesktopFontScale()
{
    const QFont font = QGuiApplication::font();
    const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
    return std::max<qreal>(1, size / kOrdinaryPointSize);
}

void ScaleWithDesktopFont(QWidget* window)
{
    const qreal scale = DesktopFontScale();
    if (scale == 1)
        return;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    // The fonts whose size is their own (the window's, the banner's letters'), all found
    // before any changes: the others take their size from the window's.
    QList<std::pair<QWidget*, QFont>> ownSizes;
    for (QWidget* widget : widgets) {
        // Windows of their own (the file chooser) and what a layout places keep their way.
        if (widget->window() != window)
            continue;
        const QFont font = widget->font();
        const bool own = widget == window ? widget->testAttribute(Qt::WA_SetFont)
                                          : widget->testAttribute(Qt::WA_SetFont) &&
                                                font.pointSizeF() != widget->parentWidget()->font().pointSizeF();
        if (own && font.pointSizeF() > 0)
            ownSizes.append({widget, font});
        if (widget != window && !(widget->parentWidget() && widget->parentWidget()->layout()))
            widget->setGeometry(scaled(widget->geometry(), scale));
    }
    for (auto& [widget, font] : ownSizes) {
        font.setPointSizeF(font.pointSizeF() * scale);
        widget->setFont(font);
    }
    window->resize(scaled(QRect(QPoint(), window->size()), scale).size());
}

void SetUpDialogWindow(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
    ScaleWithDesktopFont(window);
    window->setFixedSize(window->size());
    FitSubstitutedFont(window);
    for (QLabel* label : window->findChildren<QLabel*>())
        FitSubstitutedFont(label);
}

void CentreOnScreen(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Before the first show the frame is not known yet: then this centres the client area.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void FitSubstitutedFont(QLabel* label)
{
    QFont font = label->font();
    if (QFontInfo(font).family().compare(font.family(), Qt::CaseInsensitive) == 0)
        return;
    const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect box = label->contentsRect();
    const auto fits = [&] {
        const QRect need = QFontMetrics(font).boundingRect(box, flags, label->text());
        return need.width() <= box.width() && need.height() <= box.height();
    };
    if (fits())
        return;
    const int width = QFontMetrics(font).horizontalAdvance(label->text());
    if (width > box.width())
        font.setStretch(std::max(50, box.width() * 100 / width));
    // Where the font cannot be condensed (an outline font without condensed faces, on some
    // platforms), or its lines do not fit the box's height, it is made smaller instead.
    while (!fits() && font.pointSizeF() > kSmallestPointSize)
        font.setPointSizeF(font.pointSizeF() - 0.25);
    label->setFont(font);
}
