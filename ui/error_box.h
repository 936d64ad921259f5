// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <exception>
#include <utility>

class QWidget;

// The application title: the executable's file name without its folder and without
// everything from its first full stop on, first letter in upper case, every further
// letter in lower case ("tamble95" and "TAMBLE95.EXE" both give "Tamble95").
QString ApplicationTitle(const QString& executableFileName);
// The running program's title, from its executable's file name.
QString ApplicationTitle();

// The stop box: the message and a full stop, captioned with the application title
// cut to 63 characters, with a single OK button. Returns once it is dismissed.
void ShowErrorBox(const QString& message);
// The warning after a change that replaced the settings file at path while the system could not
// confirm that the replacement is on the disk: the change is made and in force, and the user
// learns that a crash may yet undo it. Returns once it is dismissed.
void ShowNotSyncedBox(const QString& path);
// The message of an exception that left a handler, as the stop box shows it.
QString ExceptionMessage(const std::exception& error);

// Runs one event handler: an exception that leaves it abandons the rest of the handler
// and is shown in the stop box, and the program goes on. No exception reaches Qt's loop.
template <typename Handler>
void RunHandler(Handler&& handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        ShowErrorBox(ExceptionMessage(error));
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unknown error"));
    }
}

// The box for a failure that stops start-up before the main window exists: captioned
// "Application Error", naming the exception's class, the executable and the message.
QString ApplicationErrorText(const std::exception& error, const QString& executableFileName);
void ShowApplicationErrorBox(const std::exception& error);
