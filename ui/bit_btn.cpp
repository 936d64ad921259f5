// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "ui/bit_btn.h"

#include "ui/screen_images.h"

#include <QStyleOptionButton>
#include <QStylePainter>

// The images are compiled into a static library, whose resource object the linker would
// drop unless linked code refers to it; every window that shows an image uses this file.
[[maybe_unused]] static const bool kResourcesRegistered = [] {
    // This macro cannot be used inside a namespace, so the lambda stands at file scope and not in
    // the unnamed namespace below.
    Q_INIT_RESOURCE(tamble);
    return true;
}();

namespace {

constexpr int kBevelWidth = 2;
constexpr int kGlyphSize = 18;
constexpr int kGlyphInset = 2; // from the left edge of the face

QPixmap resourceGlyph(const char* name)
{
    return QPixmap::fromImage(ScreenImage(QStringLiteral(":/images/%1.png").arg(QLatin1String(name))));
}

} // namespace

TBitBtn::TBitBtn(QWidget* parent)
    : QPushButton(parent)
{
}

void TBitBtn::setKind(TBitBtnKind kind)
{
    m_kind = kind;
    switch (kind) {
    case bkOK:
        m_glyph = resourceGlyph("glyph_ok");
        m_disabledGlyph = resourceGlyph("glyph_ok_disabled");
        // A caption set earlier is kept; the standard one only fills an empty button.
        if (text().isEmpty())
            setText(QStringLiteral("OK"));
        setDefault(true);
        break;
    case bkCancel:
        m_glyph = resourceGlyph("glyph_cancel");
        m_disabledGlyph = resourceGlyph("glyph_cancel_disabled");
        if (text().isEmpty())
            setText(QStringLiteral("Cancel"));
        break;
    case bkCustom:
        break;
    }
    update();
}

int TBitBtn::ModalResult() const
{
    switch (m_kind) {
    case bkOK:
        return mrOk;
    case bkCancel:
        return mrCancel;
    case bkCustom:
        break;
    }
    return mrNone;
}

void TBitBtn::setGlyph(const QPixmap& glyph)
{
    m_glyph = glyph;
    QStyleOption option;
    option.initFrom(this);
    // The greyed image is made with the style and palette in force at this call.
    m_disabledGlyph = style()->generatedIconPixmap(QIcon::Disabled, glyph, &option);
    update();
}

QRect TBitBtn::faceRect() const
{
    return rect().adjusted(kBevelWidth, kBevelWidth, -kBevelWidth, -kBevelWidth);
}

QRect TBitBtn::glyphRect() const
{
    const QRect face = faceRect();
    // A 75 x 25 button has a face of 71 x 21 at (2, 2); the glyph lands at (4, 3), as (21 - 18) /
    // 2 rounds down to 1.
    return QRect(face.left() + kGlyphInset, face.top() + (face.height() - kGlyphSize) / 2, kGlyphSize, kGlyphSize);
}

QRect TBitBtn::captionRect() const
{
    const QRect face = faceRect();
    // QRect::right() is the last column inside, hence the + 1. In a 75 x 25 button the caption
    // starts at 22 and is 51 wide, with or without a glyph.
    const int left = glyphRect().right() + 1;
    return QRect(left, face.top(), face.right() + 1 - left, face.height());
}

void TBitBtn::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    // A pressed button moves its contents as far as the style shifts them.
    QPoint shift;
    if (isDown() || isChecked())
        shift = QPoint(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));

    const QPixmap& glyph = isEnabled() ? m_glyph : m_disabledGlyph;
    // A glyph drawn for a denser screen than this one (at 1.5, say) is scaled down smoothly.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!glyph.isNull())
        painter.drawPixmap(glyphRect().topLeft() + shift, glyph);

    const QRect caption = captionRect().translated(shift);
    painter.drawItemText(caption, Qt::AlignCenter, palette(), isEnabled(), text(),
                         QPalette::ButtonText);

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        const QRect textBox = fontMetrics().boundingRect(caption, Qt::AlignCenter, text());
        focus.rect = textBox.adjusted(-2, -1, 2, 1) & faceRect();
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
