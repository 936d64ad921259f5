// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <QDialog>

#include <memory>
#include <string>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class TBitBtn;

namespace Ui {
class TfrmOpt;
}

// The Options dialog: shows what the settings file holds for the watched title text and
// the closing option, and on OK hands what the user chose to the settings store, which writes
// both to the file before putting them in force.
class TfrmOpt final : public QDialog {
    Q_OBJECT

public:
    // Loads the layout and fills the controls from the settings file (FormCreate).
    explicit TfrmOpt(QWidget* owner = nullptr);
    ~TfrmOpt() override;
    TfrmOpt(const TfrmOpt&) = delete;
    TfrmOpt& operator=(const TfrmOpt&) = delete;

    TBitBtn* OKBtn = nullptr;
    TBitBtn* CancelBtn = nullptr;
    QFrame* Bevel1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;

    // What the controls hold now: the text as typed (the store cuts it) and the box.
    struct Choice {
        std::string ConnectString;
        bool AutoClose = true;
    };
    Choice Chosen() const;

    void FormCreate(QObject* Sender);
    void OKBtnClick(QObject* Sender);

public slots:
    // Cancel, Esc and the close box all end the dialog with mrCancel.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OKBtnPressed();
    bool handleKey(QKeyEvent* key);

    std::unique_ptr<Ui::TfrmOpt> m_ui;
};
