// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#include "platform/gnome/shell_reply.h"

#include "platform/title_text.h"

#include <QDBusArgument>
#include <QMetaType>

namespace platform::shellreply {
namespace {

bool holds(const QVariant& v, QMetaType::Type type)
{
    return v.metaType().id() == type;
}

std::optional<std::string> titleOf(const QString& title)
{
    if (title.size() > kMaxTitleChars)
        return std::nullopt;
    // No more is converted than the cut keeps: each UTF-16 unit is at least one byte of UTF-8.
    std::string text = title.left(static_cast<qsizetype>(kTitleLimit)).toStdString();
    cutTitle(text);
    return text;
}

} // namespace

std::optional<std::vector<ShellWindow>> readWindows(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return readWindowArguments(reply);
}

std::optional<std::vector<ShellWindow>> readWindowArguments(const QDBusMessage& message)
{
    // The message's own signature is what the bus delivered; the argument's is checked again
    // because the reader below trusts it blindly.
    const QList<QVariant> args = message.arguments();
    if (message.signature() != QLatin1String("a(tsb)") || args.size() != 1 ||
        args[0].metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument array = args[0].value<QDBusArgument>();
    if (array.currentSignature() != QLatin1String("a(tsb)") || array.currentType() != QDBusArgument::ArrayType)
        return std::nullopt;
    std::vector<ShellWindow> read;
    bool refused = false;
    array.beginArray();
    while (!array.atEnd()) {
        if (read.size() == kMaxWindows) {
            refused = true;
            break;
        }
        ShellWindow w;
        QString title;
        bool minimized = false; // counts all the same, as an iconic window does on X11
        array.beginStructure();
        array >> w.key >> title >> minimized;
        array.endStructure();
        std::optional<std::string> text = titleOf(title);
        if (!text) {
            refused = true;
            break;
        }
        w.title = std::move(*text);
        read.push_back(std::move(w));
    }
    // Every array begun is ended, refused or not: the reader it made lives until then.
    array.endArray();
    if (refused)
        return std::nullopt;
    return read;
}

std::optional<ShellWindow> readWindowChanged(const QDBusMessage& signal)
{
    const QList<QVariant> args = signal.arguments();
    if (signal.signature() != QLatin1String("tsb") || args.size() != 3 || !holds(args[0], QMetaType::ULongLong) ||
        !holds(args[1], QMetaType::QString) || !holds(args[2], QMetaType::Bool))
        return std::nullopt;
    std::optional<std::string> text = titleOf(args[1].toString());
    if (!text)
        return std::nullopt;
    return ShellWindow{args[0].toULongLong(), std::move(*text)};
}

std::optional<qulonglong> readWindowClosed(const QDBusMessage& signal)
{
    const QList<QVariant> args = signal.arguments();
    if (signal.signature() != QLatin1String("t") || args.size() != 1 || !holds(args[0], QMetaType::ULongLong))
        return std::nullopt;
    return args[0].toULongLong();
}

} // namespace platform::shellreply
