// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "settings/settings_store.h"
#include "watch/connection_watcher.h"

#include <QMainWindow>
#include <QPixmap>
#include <QPointer>

#include <memory>

class QAction;
class QDialog;
class QFileDialog;
class QLabel;
class QTimer;

namespace Ui {
class TForm1;
}

// The main window: it owns the watch timer, the settings store and the logo,
// and its menu opens the sound chooser, the Options dialog and the About box.
class TForm1 final : public QMainWindow, private watch::TickHost {
    Q_OBJECT

public:
    // Builds the window from its layout and runs FormCreate; settingsPath overrides the
    // file beside the executable (tests give each run a settings file of its own).
    explicit TForm1(QString settingsPath = {}, QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The settings file and the settings in force; null once the window has closed and released them.
    SettingsStore* Settings() const { return m_Settings.get(); }

    QTimer* Timer1 = nullptr;
    QFileDialog* OpenDialog1 = nullptr;
    // The logo with its key colour replaced; null until FormShow and after FormClose.
    const QPixmap* LogoBitmap() const { return m_LogoBitmap.get(); }

    void Timer1Timer(QObject* Sender);
    // The window source has news: Timer1Timer runs in the next turn of the event loop, as if
    // Timer1 had fired early, while Timer1 runs. However often it comes before then, one walk
    // takes it all in; a tick of Timer1 meanwhile walks instead.
    void walkSoon();
    void ConnectSound1Click(QObject* Sender);
    void Options1Click(QObject* Sender);
    void Exit1Click(QObject* Sender);
    void About1Click(QObject* Sender);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FormCreate(QObject* Sender);
    void FormShow(QObject* Sender);
    void FormPaint(QObject* Sender);
    void FormClose(QObject* Sender);

    // The banner's colours, made readable on the window's palette.
    void followPalette();

    void stopTimer() override;
    void closeMainWindow() override;
    // Whether the file chooser follows the changes in its folder; only while it is open.
    void watchChooserFolder(bool watch);

    std::unique_ptr<Ui::TForm1> m_ui;
    QString m_settingsPath;
    std::unique_ptr<QPixmap> m_LogoBitmap;
    std::unique_ptr<SettingsStore> m_Settings;
    QTimer* m_earlyTick = nullptr;
    bool m_shown = false;
    bool m_closed = false;
};

// The one main window, valid from the moment it exists until it is destroyed.
extern TForm1* Form1;

// Replaces every pixel of exactly the key colour (the image's top-left pixel) with
// the replacement colour; every other pixel keeps its colour.
QImage KeyedLogo(const QImage& logo, QColor replacement);
