// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "ui/main_window.h"

#include "platform/desktop_api.h"
#include "settings/settings_file.h"
#include "ui/about_box.h"
#include "ui/accessibility.h"
#include "ui/dialog_window.h"
#include "ui/error_box.h"
#include "ui/options_dialog.h"
#include "ui/readable_colours.h"
#include "ui/screen_images.h"
#include "ui_tform1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTimer>

TForm1* Form1 = nullptr;

namespace {

constexpr int kTickMilliseconds = 100;
// Where the logo goes in the client area, under the banner.
constexpr QPoint kLogoOrigin(70, 60);
// The system's sound folder takes the place of "\windows\media".
const QString kInitialSoundDir = QStringLiteral("/usr/share/sounds");

} // namespace

QImage KeyedLogo(const QImage& logo, QColor replacement)
{
    QImage keyed = logo.convertToFormat(QImage::Format_RGB32);
    if (keyed.isNull())
        return keyed;
    const QRgb key = keyed.pixel(0, 0);
    const QRgb fill = replacement.rgb();
    for (int y = 0; y < keyed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x)
            if (line[x] == key)
                line[x] = fill;
    }
    return keyed;
}

TForm1::TForm1(QString settingsPath, QWidget* parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::TForm1>())
    , m_settingsPath(std::move(settingsPath))
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The main window comes up minimized without taking the focus from the user's window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowState(Qt::WindowMinimized);
    m_ui->ClientArea->installEventFilter(this);
    // A larger desktop font grows the window, the banner and the logo with it.
    ScaleWithDesktopFont(this);
    for (QLabel* label : m_ui->ClientArea->findChildren<QLabel*>()) {
        FitSubstitutedFont(label);
        // The banner reads its phrase as one text; letter by letter it would read as nonsense.
        HideFromAccessibility(label);
    }
    ExposeAs(m_ui->Banner, QAccessible::StaticText);
    ExposeAs(m_ui->Logo, QAccessible::Graphic);
    // A minimized window is named by its icon text: the same name as the window's.
    setWindowIconText(windowTitle());
    followPalette();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(kTickMilliseconds);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });
    Timer1->start();
    m_earlyTick = new QTimer(this);
    m_earlyTick->setSingleShot(true);
    m_earlyTick->setInterval(0);
    connect(m_earlyTick, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // The chosen file need not exist yet, and only one is taken. No default suffix here: Qt
    // would add it to a typed folder name before seeing that it names a folder (it looks for a
    // relative name from the process's folder), and store "folder.wav"; the handler adds it.
    OpenDialog1->setFileMode(QFileDialog::AnyFile);
    OpenDialog1->setNameFilters({QStringLiteral("Wave Files (*.wav)"), QStringLiteral("MIDI Files (*.mid)")});
    OpenDialog1->setDirectory(kInitialSoundDir);
    watchChooserFolder(false);

    connect(m_ui->ConnectSound1, &QAction::triggered, this,
            [this] { RunHandler([this] { ConnectSound1Click(m_ui->ConnectSound1); }); });
    connect(m_ui->Options1, &QAction::triggered, this,
            [this] { RunHandler([this] { Options1Click(m_ui->Options1); }); });
    connect(m_ui->Exit1, &QAction::triggered, this, [this] { RunHandler([this] { Exit1Click(m_ui->Exit1); }); });
    connect(m_ui->About1, &QAction::triggered, this, [this] { RunHandler([this] { About1Click(m_ui->About1); }); });

    RunHandler([this] { FormCreate(this); });
    // Named only now that the window is whole: a constructor that throws leaves no name behind.
    Form1 = this;
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::FormCreate(QObject* /*Sender*/)
{
    watch::ClearWatchFlags();
    m_Settings = std::make_unique<SettingsStore>(m_settingsPath.isEmpty() ? OpenSettingsFile()
                                                                           : TIniFile(m_settingsPath.toStdString()));
    m_Settings->Load();
    platform::prepareSound(m_Settings->InForce().ConnectWAV);
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Prepared once per run: restoring the window later does not rebuild the logo.
    if (!m_shown) {
        m_shown = true;
        RunHandler([this] { FormShow(this); });
    }
}

void TForm1::FormShow(QObject* /*Sender*/)
{
    const QImage logo = ScreenImage(QStringLiteral(":/images/bitmap_1.bmp"), DesktopFontScale());
    const QColor face = palette().color(QPalette::Window);
    // The lettering in the palette's own text colour wherever its black or white would not read
    // on the window (white on a light grey face, black on a dark one).
    const QImage readable = ReadableImage(logo, logo.pixel(0, 0), face, palette().color(QPalette::WindowText));
    m_LogoBitmap = std::make_unique<QPixmap>(QPixmap::fromImage(KeyedLogo(readable, face)));
}

void TForm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    followPalette();
    // A new desktop palette while the program runs: the logo is made anew for it.
    if (m_LogoBitmap)
        RunHandler([this] { FormShow(this); });
}

void TForm1::followPalette()
{
    // The banner's maroon and navy where they read on the window, else as near to them as reads.
    const QPalette window = palette();
    for (QLabel* label : m_ui->ClientArea->findChildren<QLabel*>()) {
        const QVariant wanted = label->property("bannerColour");
        if (!wanted.isValid())
            continue;
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText,
                         ReadableColour(wanted.value<QColor>(), window.color(QPalette::Window),
                                        window.color(QPalette::WindowText)));
        label->setPalette(colours);
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->ClientArea && event->type() == QEvent::Paint)
        RunHandler([this] { FormPaint(this); });
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::FormPaint(QObject* /*Sender*/)
{
    if (!m_LogoBitmap)
        return;
    QPainter painter(m_ui->ClientArea);
    // The logo drawn for a denser screen than this one (at 1.5, say) is scaled down smoothly.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal scale = DesktopFontScale();
    if (scale == 1) {
        painter.drawPixmap(kLogoOrigin, *m_LogoBitmap);
        return;
    }
    // Grown with the desktop's font, as the banner above it.
    const QSizeF size = m_LogoBitmap->deviceIndependentSize() * scale;
    painter.drawPixmap(QRectF(QPointF(kLogoOrigin) * scale, size), *m_LogoBitmap, QRectF(m_LogoBitmap->rect()));
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!m_closed) {
        m_closed = true;
        RunHandler([this] { FormClose(this); });
    }
    // Closing the last window ends the program; a dialog that was open has ended already.
    event->accept();
}

void TForm1::FormClose(QObject* /*Sender*/)
{
    Timer1->stop();
    // A dialog still open ends as cancelled and writes nothing.
    for (QDialog* dialog : findChildren<QDialog*>())
        if (dialog->isVisible())
            dialog->done(2);
    m_LogoBitmap.reset();
    m_Settings.reset();
}

void TForm1::Timer1Timer(QObject* /*Sender*/)
{
    // A tick queued before the close must not run after it.
    if (m_closed)
        return;
    // This tick's walk takes in whatever news came before it.
    m_earlyTick->stop();
    RunHandler([this] { watch::Timer1Timer(*this, m_Settings->InForce()); });
}

void TForm1::walkSoon()
{
    // Once the watch has stopped, news changes nothing.
    if (!m_closed && Timer1->isActive() && !m_earlyTick->isActive())
        m_earlyTick->start();
}

void TForm1::watchChooserFolder(bool watch)
{
    // A hidden chooser need not follow its folder: the watch would be one more descriptor that
    // every turn of the loop looks at, ten times a second for the whole run.
    if (auto* model = OpenDialog1->findChild<QFileSystemModel*>())
        model->setOption(QFileSystemModel::DontWatchForChanges, !watch);
}

void TForm1::stopTimer()
{
    Timer1->stop();
}

void TForm1::closeMainWindow()
{
    close();
}

void TForm1::ConnectSound1Click(QObject* /*Sender*/)
{
    if (m_closed)
        return;
    // Every opening starts on the wave entry, at the path chosen last.
    OpenDialog1->selectNameFilter(OpenDialog1->nameFilters().value(0));
    watchChooserFolder(true);
    const int result = OpenDialog1->exec();
    watchChooserFolder(false);
    if (result != QDialog::Accepted)
        return;
    const QStringList files = OpenDialog1->selectedFiles();
    if (files.isEmpty())
        return;
    QString path = files.first();
    // A folder opened in the chooser and never comes here; any other name without an
    // extension is a wave file.
    if (!QFileInfo(path).fileName().contains(u'.'))
        path += QStringLiteral(".wav");
    OpenDialog1->selectFile(path);
    // The program may have closed itself while the chooser was open.
    if (m_closed || !m_Settings)
        return;
    const QByteArray bytes = path.toUtf8();
    const TIniFile::Written written = m_Settings->SetConnectWAV(std::string_view(bytes.constData(), bytes.size()));
    platform::prepareSound(m_Settings->InForce().ConnectWAV);
    if (written == TIniFile::Written::NotSynced)
        ShowNotSyncedBox(QString::fromStdString(m_Settings->IniFile().FileName()));
}

void TForm1::Options1Click(QObject* /*Sender*/)
{
    auto* dialog = new TfrmOpt(this);
    dialog->exec();
    delete dialog;
}

void TForm1::Exit1Click(QObject* /*Sender*/)
{
    close();
}

void TForm1::About1Click(QObject* /*Sender*/)
{
    TAboutBox box(this);
    box.exec();
}
