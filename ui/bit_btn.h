// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <QPixmap>
#include <QPushButton>

// The results a modal dialog ends with; 0 while it is still open.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

// A push button with an 18 x 18 glyph left of its caption. Its kind gives the glyph
// and the result it hands its dialog; the dialog, not the button, handles the keys.
class TBitBtn final : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(TBitBtnKind Kind READ Kind WRITE setKind)

public:
    enum TBitBtnKind { bkCustom, bkOK, bkCancel };
    Q_ENUM(TBitBtnKind)

    explicit TBitBtn(QWidget* parent = nullptr);

    TBitBtnKind Kind() const { return m_kind; }
    // Takes the kind's glyph; bkOK also becomes its dialog's default button.
    void setKind(TBitBtnKind kind);
    // mrOk for bkOK, mrCancel for bkCancel, mrNone for a custom button.
    int ModalResult() const;

    // The glyph of a custom button; the greyed variant is derived from it.
    void setGlyph(const QPixmap& glyph);
    const QPixmap& Glyph() const { return m_glyph; }
    const QPixmap& DisabledGlyph() const { return m_disabledGlyph; }

    // The face: the button less its two-pixel bevel.
    QRect faceRect() const;
    // Where the glyph is drawn when the button is up.
    QRect glyphRect() const;
    // Where the caption is centred when the button is up.
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TBitBtnKind m_kind = bkCustom;
    QPixmap m_glyph;
    QPixmap m_disabledGlyph;
};
