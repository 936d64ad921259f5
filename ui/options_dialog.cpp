// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "ui/options_dialog.h"

#include "settings/settings_file.h"
#include "ui/bit_btn.h"
#include "ui/dialog_window.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui_tfrmopt.h"

#include <QKeyEvent>

namespace {

// Settings are reached through the main window; once it has released them, nothing may touch them.
SettingsStore* Settings()
{
    return Form1 ? Form1->Settings() : nullptr;
}

} // namespace

TfrmOpt::TfrmOpt(QWidget* owner)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::TfrmOpt>())
{
    m_ui->setupUi(this);
    OKBtn = m_ui->OKBtn;
    CancelBtn = m_ui->CancelBtn;
    Bevel1 = m_ui->Bevel1;
    CheckBox1 = m_ui->CheckBox1;
    Label1 = m_ui->Label1;
    Edit1 = m_ui->Edit1;

    SetUpDialogWindow(this);
    CentreOnScreen(this);

    // The dialog, not the focused control, decides what Enter, Esc and the arrows do.
    for (QWidget* control : {static_cast<QWidget*>(OKBtn), static_cast<QWidget*>(CancelBtn),
                             static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(Edit1)})
        control->installEventFilter(this);

    connect(OKBtn, &QAbstractButton::clicked, this, &TfrmOpt::OKBtnPressed);
    connect(CancelBtn, &QAbstractButton::clicked, this, [this] { done(CancelBtn->ModalResult()); });

    RunHandler([this] { FormCreate(this); });
    OKBtn->setFocus();
}

TfrmOpt::~TfrmOpt() = default;

void TfrmOpt::FormCreate(QObject*)
{
    const SettingsStore* settings = Settings();
    if (!settings) {
        CheckBox1->setChecked(kDefaultAutoClose);
        Edit1->setText(QString::fromUtf8(kDefaultConnectString.data(), kDefaultConnectString.size()));
        return;
    }
    // What the file holds now, which a hand edit may have changed since the settings came in force.
    const SettingsStore::Options inFile = settings->ReadOptions();
    CheckBox1->setChecked(inFile.AutoClose);
    Edit1->setText(QString::fromStdString(inFile.ConnectString));
}

TfrmOpt::Choice TfrmOpt::Chosen() const
{
    return {Edit1->text().toUtf8().toStdString(), CheckBox1->isChecked()};
}

void TfrmOpt::OKBtnClick(QObject*)
{
    SettingsStore* settings = Settings();
    if (!settings)
        return;
    // The store writes the file first, both keys in one replace of it: a write that fails leaves
    // the old file whole and the settings in force as they were.
    const Choice chosen = Chosen();
    if (settings->SetOptions(chosen.ConnectString, chosen.AutoClose) == TIniFile::Written::NotSynced)
        ShowNotSyncedBox(QString::fromStdString(settings->IniFile().FileName()));
}

void TfrmOpt::OKBtnPressed()
{
    // An OK that arrives after the main window released the settings file is dropped:
    // the program is closing, and a dialog open then ends as cancelled.
    if (!Settings()) {
        done(mrCancel);
        return;
    }
    // The result is set before the handler, so the dialog closes even when a write fails.
    setResult(OKBtn->ModalResult());
    RunHandler([this] { OKBtnClick(OKBtn); });
    if (isVisible())
        done(result());
}

void TfrmOpt::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Now that the frame is known, the whole window goes to the middle of the screen.
    CentreOnScreen(this);
}

void TfrmOpt::reject()
{
    done(mrCancel);
}

bool TfrmOpt::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)))
        return true;
    if (watched == Edit1 && event->type() == QEvent::FocusIn) {
        // Entering the text box from the keyboard selects all of it, even after a partial selection.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            Edit1->selectAll();
    }
    return QDialog::eventFilter(watched, event);
}

bool TfrmOpt::handleKey(QKeyEvent* key)
{
    const bool modified = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Swallowed with a modifier too, or the focused button would take it as a click.
        if (!modified)
            (focusWidget() == CancelBtn ? CancelBtn : OKBtn)->click();
        return true;
    case Qt::Key_Escape:
        if (!modified)
            CancelBtn->click();
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Up:
        // The text box keeps the arrows for its caret.
        if (focusWidget() == Edit1 || modified)
            return false;
        focusNextPrevChild(key->key() == Qt::Key_Right || key->key() == Qt::Key_Down);
        return true;
    default:
        return false;
    }
}
