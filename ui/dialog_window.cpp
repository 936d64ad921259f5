#include "ui/dialog_window.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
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

// Substitutes with tall ascenders and descenders (Noto Sans, the default of many desktops)
// would be cut off at the bottom of their boxes; such a font is made smaller until it fits.
void fitLineHeight(QFont& font)
{
    qreal size = font.pointSizeF();
    while (size > kSmallestPointSize && QFontMetrics(font).height() > kLineHeight) {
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
    if (width > kReferenceWidth)
        font.setStretch(std::max(50, kReferenceWidth * 100 / width));
    window->setFont(font);
}

void SetUpDialogWindow(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
    window->setFixedSize(window->size());
    FitSubstitutedFont(window);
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
    const int width = QFontMetrics(font).horizontalAdvance(label->text());
    if (width <= label->width())
        return;
    font.setStretch(std::max(50, label->width() * 100 / width));
    label->setFont(font);
}
