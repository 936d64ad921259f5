// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "ui/about_box.h"

#include "ui/accessibility.h"
#include "ui/bit_btn.h"
#include "ui/dialog_window.h"
#include "ui_taboutbox.h"

#include <QKeyEvent>

TAboutBox::TAboutBox(QWidget* owner)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::TAboutBox>())
{
    m_ui->setupUi(this);
    Panel1 = m_ui->Panel1;
    OKButton = m_ui->OKButton;
    ProgramIcon = m_ui->ProgramIcon;
    ProductName = m_ui->ProductName;
    Version = m_ui->Version;
    RightsNotice = m_ui->RightsNotice;
    Comments = m_ui->Comments;
    Label1 = m_ui->Label1;
    Label2 = m_ui->Label2;
    Label3 = m_ui->Label3;

    SetUpDialogWindow(this);
    Panel1->setBackgroundRole(QPalette::Button);
    // The icon repeats the name beside it, and the comments line is empty.
    HideFromAccessibility(ProgramIcon);
    if (Comments->text().isEmpty())
        HideFromAccessibility(Comments);
    CentreOnScreen(this);

    // Enter must not reach QDialog, whose Esc would end the box: it has no cancel button.
    OKButton->installEventFilter(this);
    connect(OKButton, &QAbstractButton::clicked, this, [this] { done(OKButton->ModalResult()); });
    OKButton->setFocus();
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Now that the frame is known, the whole window goes to the middle of the screen.
    CentreOnScreen(this);
}

void TAboutBox::reject()
{
    // QDialog's own reject() would end with 0, which is mrNone here.
    done(mrCancel);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is left out, so the keypad's Enter counts as plain; Enter with Shift,
        // Ctrl or Alt is swallowed without a click.
        const bool modified = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!modified)
                OKButton->click();
            return true;
        case Qt::Key_Escape:
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}
