// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "ui/error_box.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

// Builds the titles and texts of the boxes that report failures, and shows each box modally, so
// that the caller waits until the user dismisses it. The stop box and the warning take their
// caption from the executable's name, while the start-up failure box has a fixed caption and a
// longer text that names the exception's class.
QString ApplicationTitle(const QString& executableFileName)
{
    QString name = executableFileName.mid(executableFileName.lastIndexOf(QLatin1Char('/')) + 1);
    // The first dot counts, not the last: "tool.v2.exe" becomes "Tool".
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    // The system reported executable names in capitals; here they are usually in lower case,
    // so the first letter is raised to give the same title either way.
    return name.left(1).toUpper() + name.mid(1).toLower();
}

QString ApplicationTitle()
{
    return ApplicationTitle(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

QString ExceptionMessage(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

void ShowErrorBox(const QString& message)
{
    // The full stop is added whatever the message ends with; ApplicationErrorText looks first.
    QMessageBox box(QMessageBox::Critical, ApplicationTitle().left(63), message + QLatin1Char('.'), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

void ShowNotSyncedBox(const QString& path)
{
    QMessageBox box(QMessageBox::Warning, ApplicationTitle().left(63),
                    QStringLiteral("The settings were saved to %1 and are in force, but the system could not confirm "
                                   "that they are on the disk: they may be lost if the computer stops before it "
                                   "writes them.")
                        .arg(path),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("NotSyncedBox"));
    box.exec();
}

QString ApplicationErrorText(const std::exception& error, const QString& executableFileName)
{
    int status = 0;
    // Through a reference to a polymorphic class, typeid gives the type actually thrown, not
    // std::exception.
    const char* mangled = typeid(error).name();
    // The demangler allocates its result with malloc, so it is released with free. If it fails,
    // the mangled name is shown instead.
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                          &std::free);
    const QString className = QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
    QString message = ExceptionMessage(error);
    const QString stop = message.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".");
    // All five values go in with one call, so a "%1" inside the message is not taken for a
    // placeholder. The number is the exception object's address, padded to 16 hex digits: 0x7f10
    // gives 0000000000007f10.
    return QStringLiteral("Exception %1 in\nmodule %2 at %3.\n%4%5\n")
        .arg(className, executableFileName,
             QStringLiteral("%1").arg(reinterpret_cast<quintptr>(&error), 16, 16, QLatin1Char('0')), message, stop);
}

void ShowApplicationErrorBox(const std::exception& error)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                    ApplicationErrorText(error, QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ApplicationErrorBox"));
    box.exec();
}
