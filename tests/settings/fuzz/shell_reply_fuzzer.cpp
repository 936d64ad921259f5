// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
//
// libFuzzer target over the readers of what the GNOME Shell extension's name sends: each input
// builds one message of any D-Bus form (types first, then values, both from the input's bytes),
// which libdbus, able to marshal any form, sends over a private connection to QtDBus; the message
// as QtDBus received it goes through the list's reader and both signal readers. Each must read
// its own form alone, whole and cut as the list cuts titles, and refuse every other one. The
// message is a call, not a reply: QtDBus was seen to keep every reply to a call of its own over
// a private connection, until libdbus stopped reading there.
#include "platform/gnome/shell_reply.h"
#include "platform/title_text.h"

#include <dbus/dbus.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDBusServer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::shellreply::kMaxTitleChars;
using platform::shellreply::kMaxWindows;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "shell_reply_fuzzer: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what)
{
    if (!ok)
        fail(what);
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    std::uint8_t byte()
    {
        if (m_size == 0)
            return 0;
        --m_size;
        return *m_data++;
    }
    std::uint64_t u64()
    {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | byte();
        return v;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

constexpr char kBasics[] = "ybnqiuxtdsog"; // every basic type but the Unix descriptor
constexpr int kMaxDepth = 6;

// One complete type.
std::string makeType(Input& in, int depth)
{
    const int op = in.byte() % 17;
    if (depth >= kMaxDepth || op < 12)
        return std::string(1, kBasics[op % 12]);
    switch (op) {
    case 12:
        return "a" + makeType(in, depth + 1);
    case 13: {
        std::string s = "(";
        for (int n = 1 + in.byte() % 4; n > 0; --n)
            s += makeType(in, depth + 1);
        return s + ")";
    }
    case 14:
        return "v";
    case 15:
        return std::string("a{") + kBasics[in.byte() % 12] + makeType(in, depth + 1) + "}";
    default:
        return "(tsb)"; // the extension's entry, so that its reader is reached often
    }
}

// What was put into the reply's unsigned 64-bit numbers and strings, in order: enough to know
// what the readers should find in a reply of their own form.
struct Written {
    std::vector<std::uint64_t> keys;
    std::vector<std::size_t> titleChars; // UTF-16 units, as QString counts them
    std::vector<std::string> titles;
    std::size_t arrayCount = 0; // the last array's
    // What one reply may still hold, so that nested arrays stay well below the bus's message limit.
    std::size_t elementsLeft = 8 * kMaxWindows; // room for a list one past the most, and more
    std::size_t textBytesLeft = 4 << 20;
};

// Valid UTF-8 text, short, or around the length past which a title is no title.
std::string makeText(Input& in, std::size_t& chars, std::size_t& bytesLeft)
{
    const std::uint8_t length = in.byte();
    std::string text;
    chars = 0;
    if (length == 255 && bytesLeft >= 2 * static_cast<std::size_t>(kMaxTitleChars) + 8) {
        const std::size_t n = static_cast<std::size_t>(kMaxTitleChars) - 2 + in.byte() % 5;
        const bool wide = in.byte() & 1;
        for (std::size_t i = 0; i < n; ++i)
            text += wide ? "\xc3\xa9" : "x";
        chars = n;
        bytesLeft -= text.size();
        return text;
    }
    // Now and then about as long as the cut, so that it falls on every kind of character.
    const std::size_t n = length == 254 ? platform::kTitleLimit / 3 - 8 + in.byte() % 16 : length % 48;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = length == 254 ? static_cast<std::uint8_t>(0xC0 + (in.byte() & 0x3F)) : in.byte();
        if (c >= 0xF0) {
            text += "\xf0\x9f\x94\x94"; // outside the BMP: two UTF-16 units
            chars += 2;
        } else if (c >= 0xC0) {
            text += "\xc3\xa9";
            ++chars;
        } else {
            text += static_cast<char>(' ' + c % 95);
            ++chars;
        }
    }
    return text;
}

bool appendValue(DBusMessageIter* out, DBusSignatureIter* type, Input& in, int depth, Written& w);

bool appendFields(DBusMessageIter* out, DBusSignatureIter* type, int container, Input& in, int depth, Written& w)
{
    DBusSignatureIter field;
    dbus_signature_iter_recurse(type, &field);
    DBusMessageIter sub;
    if (!dbus_message_iter_open_container(out, container, nullptr, &sub))
        return false;
    do {
        if (!appendValue(&sub, &field, in, depth + 1, w))
            return false;
    } while (dbus_signature_iter_next(&field));
    return dbus_message_iter_close_container(out, &sub);
}

bool appendValue(DBusMessageIter* out, DBusSignatureIter* type, Input& in, int depth, Written& w)
{
    const int t = dbus_signature_iter_get_current_type(type);
    switch (t) {
    case DBUS_TYPE_BYTE: {
        const unsigned char v = in.byte();
        return dbus_message_iter_append_basic(out, t, &v);
    }
    case DBUS_TYPE_BOOLEAN: {
        const dbus_bool_t v = in.byte() & 1;
        return dbus_message_iter_append_basic(out, t, &v);
    }
    case DBUS_TYPE_INT16:
    case DBUS_TYPE_UINT16: {
        const std::uint16_t v = static_cast<std::uint16_t>(in.u64());
        return dbus_message_iter_append_basic(out, t, &v);
    }
    case DBUS_TYPE_INT32:
    case DBUS_TYPE_UINT32: {
        const std::uint32_t v = static_cast<std::uint32_t>(in.u64());
        return dbus_message_iter_append_basic(out, t, &v);
    }
    case DBUS_TYPE_INT64:
    case DBUS_TYPE_UINT64: {
        const std::uint64_t v = in.u64();
        if (t == DBUS_TYPE_UINT64)
            w.keys.push_back(v);
        return dbus_message_iter_append_basic(out, t, &v);
    }
    case DBUS_TYPE_DOUBLE: {
        const double v = static_cast<double>(static_cast<std::int64_t>(in.u64())) / 3.0;
        return dbus_message_iter_append_basic(out, t, &v);
    }
    case DBUS_TYPE_STRING: {
        std::size_t chars = 0;
        const std::string text = makeText(in, chars, w.textBytesLeft);
        w.titleChars.push_back(chars);
        w.titles.push_back(text);
        const char* c = text.c_str();
        return dbus_message_iter_append_basic(out, t, &c);
    }
    case DBUS_TYPE_OBJECT_PATH: {
        const char* c = (in.byte() & 1) ? "/org/tamble/WindowList" : "/";
        return dbus_message_iter_append_basic(out, t, &c);
    }
    case DBUS_TYPE_SIGNATURE: {
        const char* c = (in.byte() & 1) ? "a(tsb)" : "s";
        return dbus_message_iter_append_basic(out, t, &c);
    }
    case DBUS_TYPE_ARRAY: {
        DBusSignatureIter element;
        dbus_signature_iter_recurse(type, &element);
        char* elementType = dbus_signature_iter_get_signature(&element);
        DBusMessageIter sub;
        const bool opened = dbus_message_iter_open_container(out, t, elementType, &sub);
        dbus_free(elementType);
        if (!opened)
            return false;
        const std::uint8_t n = in.byte();
        // Now and then as many as the most a list may hold, or one more.
        // Each element weighs what its type holds at most once over, so that arrays of wide
        // structures spend the budget as fast as their values do.
        char* elementSignature = dbus_signature_iter_get_signature(&element);
        const std::size_t weight = std::max<std::size_t>(1, std::strlen(elementSignature));
        dbus_free(elementSignature);
        const std::size_t count =
            std::min(n == 255 ? kMaxWindows - 1 + in.byte() % 3 : n % 6, w.elementsLeft / weight);
        w.elementsLeft -= count * weight;
        for (std::size_t i = 0; i < count; ++i) {
            DBusSignatureIter each = element;
            if (!appendValue(&sub, &each, in, depth + 1, w))
                return false;
        }
        w.arrayCount = count;
        return dbus_message_iter_close_container(out, &sub);
    }
    case DBUS_TYPE_STRUCT:
        return appendFields(out, type, DBUS_TYPE_STRUCT, in, depth, w);
    case DBUS_TYPE_DICT_ENTRY:
        return appendFields(out, type, DBUS_TYPE_DICT_ENTRY, in, depth, w);
    case DBUS_TYPE_VARIANT: {
        const std::string inner = makeType(in, depth + 1);
        DBusMessageIter sub;
        if (!dbus_message_iter_open_container(out, t, inner.c_str(), &sub))
            return false;
        DBusSignatureIter innerType;
        dbus_signature_iter_init(&innerType, inner.c_str());
        return appendValue(&sub, &innerType, in, depth + 1, w) && dbus_message_iter_close_container(out, &sub);
    }
    default:
        fail("a type that makeType does not make");
    }
}

// A UTF-8 text that ends where a character ends.
bool endsWhole(const std::string& s)
{
    std::size_t i = s.size();
    std::size_t back = 0;
    while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80 && back < 4) {
        --i;
        ++back;
    }
    if (i == 0)
        return back == 0;
    const unsigned char lead = static_cast<unsigned char>(s[i - 1]);
    const std::size_t need = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    return back == need;
}

std::string cut(std::string s)
{
    platform::cutTitle(s);
    return s;
}

// Takes each message that reaches the list's path, on whichever thread QtDBus hands it over.
class Catcher final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_caught = message;
            m_have = true;
        }
        m_ready.notify_all();
        return true;
    }
    // The next message, or nullopt after a while without one.
    std::optional<QDBusMessage> take()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_have && std::chrono::steady_clock::now() < deadline) {
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            lock.lock();
            m_ready.wait_for(lock, std::chrono::milliseconds(1), [this] { return m_have; });
        }
        if (!m_have)
            return std::nullopt;
        m_have = false;
        QDBusMessage message = m_caught;
        m_caught = QDBusMessage();
        return message;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    QDBusMessage m_caught;
    bool m_have = false;
};

struct Peer {
    QDBusServer* server = nullptr;
    QDBusConnection qt{QString()};
    bool connected = false;
    Catcher catcher;
    DBusConnection* sender = nullptr;
    // What this connection has carried, roughly, in bytes.
    std::size_t carried = 0;
};

// A fresh private connection: QtDBus was seen to hold on to what it received over one, and
// libdbus stops reading a connection that holds too much (tens of MB).
void connectPeer(Peer& p)
{
    if (p.sender) {
        dbus_connection_close(p.sender);
        dbus_connection_unref(p.sender);
        p.qt.unregisterObject(QStringLiteral("/org/tamble/WindowList"));
        QDBusConnection::disconnectFromPeer(p.qt.name());
    }
    p.connected = false;
    p.carried = 0;
    DBusError error;
    dbus_error_init(&error);
    p.sender = dbus_connection_open_private(p.server->address().toUtf8().constData(), &error);
    check(p.sender != nullptr, "libdbus did not connect to the private server");
    // The server's connection is handed over through the event loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!p.connected && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        dbus_connection_read_write(p.sender, 1);
    }
    check(p.connected, "the private server took no connection");
}

Peer& peer()
{
    static Peer* p = [] {
        static int argc = 1;
        static char name[] = "shell_reply_fuzzer";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        auto* made = new Peer;
        made->server = new QDBusServer(QStringLiteral("unix:tmpdir=/tmp"));
        check(made->server->isConnected(), "the private bus server did not start");
        QObject::connect(made->server, &QDBusServer::newConnection, [made](const QDBusConnection& c) {
            made->qt = c;
            made->connected = made->qt.registerVirtualObject(QStringLiteral("/org/tamble/WindowList"), &made->catcher);
        });
        connectPeer(*made);
        return made;
    }();
    return *p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Peer& p = peer();
    if (p.carried > (8u << 20))
        connectPeer(p);
    Input in(data, size);

    // The reply's types: up to three complete ones, within what a signature may hold.
    std::vector<std::string> types;
    std::string signature;
    for (int n = in.byte() % 4; n > 0; --n) {
        types.push_back(makeType(in, 0));
        signature += types.back();
    }
    if (signature.size() > DBUS_MAXIMUM_SIGNATURE_LENGTH)
        return 0;

    // libdbus sends the input's form; QtDBus receives it.
    DBusMessage* sent = dbus_message_new_method_call(nullptr, "/org/tamble/WindowList", "org.tamble.WindowList",
                                                     "GetWindows");
    dbus_message_set_no_reply(sent, TRUE);
    Written written;
    DBusMessageIter body;
    dbus_message_iter_init_append(sent, &body);
    for (const std::string& type : types) {
        DBusSignatureIter it;
        dbus_signature_iter_init(&it, type.c_str());
        check(appendValue(&body, &it, in, 0, written), "libdbus refused a value of a valid type");
    }
    p.carried += 16 * (8 * kMaxWindows - written.elementsLeft) + (std::size_t{4} << 20) - written.textBytesLeft + 64;
    check(dbus_connection_send(p.sender, sent, nullptr), "libdbus did not send the message");
    dbus_message_unref(sent);
    dbus_connection_flush(p.sender);
    const std::optional<QDBusMessage> caught = p.catcher.take();
    check(p.qt.isConnected(), "QtDBus's end of the private connection broke");
    check(dbus_connection_get_is_connected(p.sender), "libdbus's end of the private connection broke");
    check(caught.has_value(), "QtDBus got no message in 10 s");
    const QDBusMessage& received = *caught;
    check(received.type() == QDBusMessage::MethodCallMessage, "QtDBus received another message");
    check(received.signature() == QString::fromStdString(signature), "QtDBus received another form than was sent");
    check(!platform::shellreply::readWindows(received), "a list was read from a message that is no answer");

    const auto windows = platform::shellreply::readWindowArguments(received);
    const auto changed = platform::shellreply::readWindowChanged(received);
    const auto closed = platform::shellreply::readWindowClosed(received);

    bool titlesFit = true;
    for (std::size_t chars : written.titleChars)
        titlesFit = titlesFit && chars <= static_cast<std::size_t>(kMaxTitleChars);

    if (windows) {
        check(signature == "a(tsb)", "a list was read from another form");
        check(windows->size() <= kMaxWindows, "more windows were read than a list may hold");
    }
    if (signature == "a(tsb)") {
        const bool fits = written.arrayCount <= kMaxWindows && titlesFit;
        check(windows.has_value() == fits, "a list of the extension's form was refused, or one past the limits read");
        if (windows) {
            check(windows->size() == written.keys.size() && windows->size() == written.titles.size(),
                  "the list read has another length than the one sent");
            for (std::size_t i = 0; i < windows->size(); ++i) {
                const auto& window = (*windows)[i];
                check(window.key == written.keys[i], "a window's key was read wrong");
                check(window.title.size() <= platform::kTitleLimit, "a title was not cut");
                check(endsWhole(window.title), "a title was cut inside a character");
                check(window.title == cut(written.titles[i]), "a title was read wrong");
            }
        }
    }
    if (changed) {
        check(signature == "tsb", "a WindowChanged was read from another form");
        check(changed->key == written.keys.at(0) && changed->title == cut(written.titles.at(0)),
              "a WindowChanged was read wrong");
    } else {
        check(signature != "tsb" || !titlesFit, "a WindowChanged of its own form was refused");
    }
    check(closed.has_value() == (signature == "t"), "WindowClosed was read from another form, or refused its own");
    if (closed)
        check(*closed == written.keys.at(0), "a WindowClosed was read wrong");
    return 0;
}
