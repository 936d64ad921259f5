// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "ui/options_dialog.h"

#include "settings/settings_file.h"
#include "ui/bit_btn.h"
#include "ui/dialog_window.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui_tfrmopt.h"
#include "watch/watch_state.h"

#include <QKeyEvent>
#include <QMessageBox>

#include <cstring>
#include <string>

namespace {

// Settings are reached through the main window; once it has released them, nothing may touch them.
TIniFile* SettingsFile()
{
    return Form1 ? Form1->IniFile() : nullptr;
}

// The file was replaced but the system could not confirm that the replacement is on the disk:
// the change is made and in force, and the user learns that a crash may yet undo it.
void ShowNotSyncedBox(const std::string& path)
{
    QMessageBox box(QMessageBox::Warning, ApplicationTitle().left(63),
                    QStringLiteral("The settings were saved to %1 and are in force, but the system could not confirm "
                                   "that they are on the disk: they may be lost if the computer stops before it "
                                   "writes them.")
                        .arg(QString::fromStdString(path)),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("NotSyncedBox"));
    box.exec();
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
    const TIniFile* iniFile = SettingsFile();
    if (!iniFile) {
        CheckBox1->setChecked(kDefaultAutoClose);
        Edit1->setText(QString::fromUtf8(kDefaultConnectString.data(), kDefaultConnectString.size()));
        return;
    }
    CheckBox1->setChecked(iniFile->ReadFlag(kOptionsSection, kAutoCloseKey, kDefaultAutoClose));
    Edit1->setText(QString::fromStdString(iniFile->ReadText(kOptionsSection, kConnectStringKey, kDefaultConnectString)));
}

void TfrmOpt::OKBtnClick(QObject*)
{
    TIniFile* iniFile = SettingsFile();
    if (!iniFile)
        return;
    const bool autoClose = CheckBox1->isChecked();
    char text[kShortTextSize];
    const QByteArray typed = Edit1->text().toUtf8();
    CopyShortText(text, typed.constData(), static_cast<std::size_t>(typed.size()));
    // The file first, both keys in one replace of it: a write that fails leaves the old file
    // whole and the settings in force as they were.
    const TIniFile::Written written = iniFile->WriteTexts(
        kOptionsSection, {{kAutoCloseKey, autoClose ? "1" : "0"}, {kConnectStringKey, text}});

    CopyShortText(Form1->ConnectString, text, std::strlen(text));
    AutoClose = autoClose;
    if (written == TIniFile::Written::NotSynced)
        ShowNotSyncedBox(iniFile->FileName());
}

void TfrmOpt::OKBtnPressed()
{
    // An OK that arrives after the main window released the settings file is dropped:
    // the program is closing, and a dialog open then ends as cancelled.
    if (!SettingsFile()) {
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
