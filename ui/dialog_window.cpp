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

} // namespace

void FitSubstitutedFont(QWidget* window)
{
    QFont font = window->font();
    if (QFontInfo(font).family().compare(font.family(), Qt::CaseInsensitive) == 0)
        return;
    const int width = QFontMetrics(font).horizontalAdvance(QString::fromLatin1(kReferenceText));
    if (width <= kReferenceWidth)
        return;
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
