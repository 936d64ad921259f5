// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#include "app/desktop_theme.h"

#include "app/command_line.h"

#include <QApplication>
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QList>
#include <QPalette>
#include <QStyle>

#include <algorithm>

#include <cstdlib>

namespace app {

namespace {

// The desktops for which Qt picks its GTK theme, as Qt names them.
bool isGtkDesktop(const QByteArray& name)
{
    static const QList<QByteArray> gtkDesktops = {"GNOME", "X-CINNAMON", "UNITY", "MATE", "XFCE", "LXDE"};
    return gtkDesktops.contains(name.toUpper());
}

// The desktop as Qt tells it: XDG_CURRENT_DESKTOP's names, else the older variables.
bool onGtkDesktop()
{
    const QByteArray current = qgetenv("XDG_CURRENT_DESKTOP");
    if (!current.isEmpty()) {
        const QList<QByteArray> names = current.split(':');
        return std::any_of(names.begin(), names.end(), isGtkDesktop);
    }
    if (!qEnvironmentVariableIsEmpty("KDE_FULL_SESSION"))
        return false;
    if (!qEnvironmentVariableIsEmpty("GNOME_DESKTOP_SESSION_ID"))
        return true;
    QByteArray session = qgetenv("DESKTOP_SESSION");
    session = session.mid(session.lastIndexOf('/') + 1);
    return session == "gnome" || session == "xfce";
}

bool g_followPortal = false;

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The portal's colour scheme: 1 prefers dark, 0 and 2 (no preference, light) are light.
void applyColorScheme(uint scheme)
{
    QApplication::setPalette(scheme == 1 ? DarkPalette() : QApplication::style()->standardPalette());
}

// Read answers the value in a variant, some portals in a variant in a variant.
uint schemeOf(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value.toUInt();
}

class PortalListener final : public QObject {
    Q_OBJECT

public slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
    {
        if (group == kAppearance && key == kColorScheme)
            applyColorScheme(schemeOf(value.variant()));
    }
};

} // namespace

void chooseDesktopTheme(int argc, char* argv[])
{
    if (std::getenv("QT_QPA_PLATFORMTHEME") || hasQtOption(argc, argv, "platformtheme") || !onGtkDesktop())
        return;
    // Qt would look for its GTK theme plugin before anything else it might take.
    QGuiApplication::setDesktopSettingsAware(false);
    g_followPortal = true;
}

void followGtkDesktopStyle()
{
    if (!g_followPortal)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto* listener = new PortalListener;
    listener->setParent(qApp);
    bus.connect(kPortal, kPortalPath, kSettings, QStringLiteral("SettingChanged"), listener,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kPortal, kPortalPath, kSettings, QStringLiteral("Read"));
    read << kAppearance << kColorScheme;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), listener);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, listener, [](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        // No portal, or one without the setting: the light default stays.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            applyColorScheme(schemeOf(reply.arguments().constFirst()));
    });
}

QPalette DarkPalette()
{
    // A dark face with near-white text, and the accents a dark desktop style uses.
    QPalette p(QColor(42, 42, 42), QColor(32, 32, 32));
    const QColor text(238, 238, 238);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text,
                                     QPalette::BrightText, QPalette::HighlightedText, QPalette::ToolTipText})
        p.setColor(role, text);
    p.setColor(QPalette::Window, QColor(36, 36, 36));
    p.setColor(QPalette::Button, QColor(48, 48, 48));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::AlternateBase, QColor(40, 40, 40));
    p.setColor(QPalette::ToolTipBase, QColor(48, 48, 48));
    p.setColor(QPalette::Light, QColor(72, 72, 72));
    p.setColor(QPalette::Midlight, QColor(60, 60, 60));
    p.setColor(QPalette::Mid, QColor(40, 40, 40));
    p.setColor(QPalette::Dark, QColor(20, 20, 20));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    p.setColor(QPalette::Highlight, QColor(53, 132, 228));
    p.setColor(QPalette::Link, QColor(120, 174, 237));
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        p.setColor(QPalette::Disabled, role, QColor(128, 128, 128));
    return p;
}

} // namespace app

#include "desktop_theme.moc"
