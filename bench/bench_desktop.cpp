// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "bench/bench_desktop.h"
#include "platform/x11/xcb_handles.h"

#include "tests/support/process.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bench {

// Seconds on the monotonic clock: setting the wall clock does not move it, and every process on
// the machine shares it. Only differences between two readings mean anything.
double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void sleepSeconds(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

namespace {

using platform::own;

// Asks with only_if_exists at 0, so the server makes the atom if it is new. Each call waits for
// its reply; a failed request gives XCB_ATOM_NONE and no exception.
xcb_atom_t intern(xcb_connection_t* c, const char* name)
{
    auto reply = own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name),
                                           nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The caller's environment with the overrides, as strings ready for execvpe.
std::vector<std::string> environment(const std::map<std::string, std::string>& overrides)
{
    // The map keeps one entry a name, so an override replaces the inherited value instead of
    // standing beside it. The split is at the first '=': "A=b=c" gives the name A and the value
    // "b=c".
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            all[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : overrides)
        all[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : all)
        out.push_back(k + "=" + v);
    return out;
}

// The pointers lead into the strings' own buffers, so the vector passed in must stay alive and
// unchanged until exec has used them. The null at the end is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// StructureNotify brings a window's own map, unmap, reparent and destroy events; PropertyChange
// brings the WM_STATE changes that waitWmState looks for.
constexpr uint32_t kClientEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;

} // namespace

// Two threads share the one connection: the reader thread takes the events off it, the caller's
// thread sends requests and waits for replies. The ids and atoms are set before the reader starts
// and only read afterwards, so they need no lock; records is guarded by mutex.
struct DesktopClient::Impl {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_window_t wake = 0;
    xcb_atom_t netWmName = 0, utf8 = 0, wmState = 0, clientList = 0, stopAtom = 0;
    // Set by the caller and read by the reader thread outside the mutex, hence atomic.
    std::atomic<bool> followNew{false};
    std::mutex mutex;
    std::condition_variable changed;
    // In order of arrival, so the times never go down. It grows until forgetEventsBefore trims it.
    std::vector<XRecord> records;
    std::thread thread;

    void add(const XRecord& r)
    {
        {
            std::lock_guard lock(mutex);
            records.push_back(r);
        }
        // Notified after the lock is released, so that a woken scan() can take the mutex at once.
        changed.notify_all();
    }

    // Does nothing but take events off the connection, so each is stamped when it arrives.
    void run()
    {
        for (;;) {
            auto event = own(xcb_wait_for_event(c));
            if (!event)
                return; // the connection is gone
            // Taken before the event is looked at or the mutex asked for, so neither adds to the
            // measured time. It is the time of arrival here, not the server's.
            const double t = now();
            XRecord r;
            r.time = t;
            // The top bit marks an event that some client sent with SendEvent; the other seven are
            // the type. 0x93 is thus type 0x13, a MapNotify, with synthetic true.
            r.type = event->response_type & 0x7f;
            r.synthetic = (event->response_type & 0x80) != 0;
            switch (r.type) {
            case 0:
                continue; // BadWindow for a window that went before we watched it: ordinary here
            case XCB_CREATE_NOTIFY: {
                auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event.get());
                r.window = e->window;
                r.parent = e->parent;
                // Only direct children of the root are followed. Event masks are kept for each
                // client, and create() selects the same mask, so doing it again for our own
                // windows changes nothing. What happened to a foreign window before the server
                // handles this request leaves no PropertyNotify here.
                if (e->parent == root && followNew) {
                    xcb_change_window_attributes(c, e->window, XCB_CW_EVENT_MASK, &kClientEvents);
                    // Without the flush the request could stay in the output buffer while this
                    // thread blocks on the next event.
                    xcb_flush(c);
                }
                break;
            }
            case XCB_REPARENT_NOTIFY: {
                auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(event.get());
                r.window = e->window;
                r.parent = e->parent;
                break;
            }
            // A followed window that is a direct child of the root can be recorded twice for one
            // change: once through the root's SubstructureNotify and once through its own
            // StructureNotify. The record does not tell the two apart, so counting records is not
            // counting changes.
            case XCB_MAP_NOTIFY:
                r.window = reinterpret_cast<xcb_map_notify_event_t*>(event.get())->window;
                break;
            case XCB_UNMAP_NOTIFY:
                r.window = reinterpret_cast<xcb_unmap_notify_event_t*>(event.get())->window;
                break;
            case XCB_DESTROY_NOTIFY:
                r.window = reinterpret_cast<xcb_destroy_notify_event_t*>(event.get())->window;
                break;
            case XCB_PROPERTY_NOTIFY: {
                auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
                r.window = e->window;
                r.atom = e->atom;
                r.state = e->state;
                break;
            }
            case XCB_CLIENT_MESSAGE: {
                auto* e = reinterpret_cast<xcb_client_message_event_t*>(event.get());
                // The destructor's message, the only way out of the loop while the connection
                // lives. Other client messages are dropped unrecorded.
                if (e->window == wake && e->type == stopAtom)
                    return;
                continue;
            }
            default:
                continue;
            }
            add(r);
        }
    }
};

// The order matters: the atoms, the root and the wake window must be in place before the thread
// starts, because run() reads them without a lock. The events are selected before that too; what
// arrives in between waits in the connection's queue and is stamped when the thread takes it.
DesktopClient::DesktopClient(const std::string& display)
    : m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    d.c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(d.c))
        throw std::runtime_error("cannot open display " + display);
    // The first screen's root, whatever screen number display names.
    d.root = xcb_setup_roots_iterator(xcb_get_setup(d.c)).data->root;
    d.netWmName = intern(d.c, "_NET_WM_NAME");
    d.utf8 = intern(d.c, "UTF8_STRING");
    d.wmState = intern(d.c, "WM_STATE");
    d.clientList = intern(d.c, "_NET_CLIENT_LIST");
    d.stopAtom = intern(d.c, "TAMBLE_BENCH_STOP");
    // Never mapped; it exists to receive the stop message. An input-only window must have depth 0
    // and border 0, or the server refuses it.
    d.wake = xcb_generate_id(d.c);
    xcb_create_window(d.c, 0, d.wake, d.root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                      nullptr);
    // SubstructureNotify on the root may be shared with the window manager; only Redirect is exclusive.
    const uint32_t rootEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(d.c, d.root, XCB_CW_EVENT_MASK, &rootEvents);
    xcb_flush(d.c);
    d.thread = std::thread([&d] { d.run(); });
}

// The reader is blocked inside xcb_wait_for_event, so it is woken by an event to our own wake
// window. The join comes before the disconnect because the thread uses the connection until it
// returns. If the connection has already broken, the wait returns null and the join ends all the
// same.
DesktopClient::~DesktopClient()
{
    Impl& d = *m_impl;
    xcb_client_message_event_t stop{};
    stop.response_type = XCB_CLIENT_MESSAGE;
    stop.format = 32;
    stop.window = d.wake;
    stop.type = d.stopAtom;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is this one, though no mask was selected on it.
    xcb_send_event(d.c, 0, d.wake, 0, reinterpret_cast<const char*>(&stop));
    xcb_flush(d.c);
    d.thread.join();
    xcb_disconnect(d.c);
}

// Acts on windows created from now on; one that already exists needs follow().
void DesktopClient::followNewWindows(bool on)
{
    m_impl->followNew = on;
}

// Returns the id without waiting for the server, and the window is not yet mapped. setTitle
// flushes, but the hints and the class set after it may stay in the output buffer until the next
// flush, such as the one in map().
std::uint32_t DesktopClient::create(const std::string& title, int x, int y)
{
    Impl& d = *m_impl;
    const xcb_window_t w = xcb_generate_id(d.c);
    // The values must stand in the order of their mask bits, back pixel before event mask. Giving
    // the mask at creation leaves no gap in which an event of the window could be missed.
    const uint32_t values[] = {0xd4d0c8, kClientEvents};
    xcb_create_window(d.c, XCB_COPY_FROM_PARENT, w, d.root, static_cast<int16_t>(x), static_cast<int16_t>(y), 160, 60,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    setTitle(w, title);
    // USPosition: the manager keeps the position instead of placing each of hundreds of windows.
    uint32_t hints[18] = {};
    // Field 0 holds the flags that say which of the 18 fields count; fields 1 and 2 are x and y.
    // The rest go out as zeros.
    hints[0] = 1 | 4;
    hints[1] = static_cast<uint32_t>(x);
    hints[2] = static_cast<uint32_t>(y);
    xcb_change_property(d.c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    // WM_CLASS is two null-terminated strings, instance then class. sizeof takes in both nulls: 8
    // + 1 + 8 + 1 = 18 bytes.
    static constexpr char kClass[] = "benchwin\0BenchWin";
    xcb_change_property(d.c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass, kClass);
    return w;
}

// Sets two properties, so a followed window gets two PropertyNotify records for one new title.
// findClient compares only the _NET_WM_NAME one.
void DesktopClient::setTitle(std::uint32_t window, const std::string& title)
{
    Impl& d = *m_impl;
    const auto n = static_cast<uint32_t>(title.size());
    xcb_change_property(d.c, XCB_PROP_MODE_REPLACE, window, d.netWmName, d.utf8, 8, n, title.data());
    xcb_change_property(d.c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, n, title.data());
    xcb_flush(d.c);
}

// The time is taken before the request leaves, so every event that the mapping causes is stamped
// at or after it. It can be passed straight on as the after of a wait.
double DesktopClient::map(std::uint32_t window)
{
    const double t = now();
    xcb_map_window(m_impl->c, window);
    xcb_flush(m_impl->c);
    return t;
}

void DesktopClient::destroy(std::uint32_t window)
{
    xcb_destroy_window(m_impl->c, window);
    xcb_flush(m_impl->c);
}

// The server answers requests in order, so this reply means that all earlier ones have been
// handled; the reply itself is of no interest. It does not mean that the window manager has
// reacted, nor that the reader thread has recorded the events.
void DesktopClient::sync()
{
    own(xcb_get_input_focus_reply(m_impl->c, xcb_get_input_focus(m_impl->c), nullptr));
}

std::uint32_t DesktopClient::root() const
{
    return m_impl->root;
}

// Creates and maps all the windows first and then waits for each, so the manager works on them
// together. Throws if one is not taken on in time; the windows made so far stay.
std::vector<std::uint32_t> DesktopClient::populate(int count, const std::string& prefix, double timeoutSeconds)
{
    const double start = now();
    std::vector<std::uint32_t> windows;
    for (int i = 0; i < count; ++i) {
        // Spreads the windows over an 800 by 600 area. For i = 22, 814 % 800 gives x = 34 and 1166
        // % 600 gives y = 586.
        windows.push_back(create(prefix + " " + std::to_string(i + 1), 20 + (i * 37) % 800, 20 + (i * 53) % 600));
        map(windows.back());
    }
    sync();
    // One time limit for all: with 10 s allowed and 4 s gone, the next window gets 6. Counting
    // events from start takes in windows that the manager took on while later ones were still
    // being made. At 0 s left, scan() still looks through what is already recorded.
    for (std::uint32_t w : windows)
        if (!waitWmState(w, start, std::max(0.0, start + timeoutSeconds - now())))
            throw std::runtime_error("the window manager did not take on all " + std::to_string(count) + " windows");
    return windows;
}

// Looks for an exact title among the windows that the manager lists on the root, and returns the
// first match in list order, or 0 when there is no list or no match.
std::uint32_t DesktopClient::findClient(const std::string& title)
{
    Impl& d = *m_impl;
    auto list = own(xcb_get_property_reply(
        d.c, xcb_get_property(d.c, 0, d.root, d.clientList, XCB_ATOM_WINDOW, 0, 1 << 16), nullptr));
    if (!list || list->format != 32)
        return 0;
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    // The length is in bytes and each id takes four: 12 bytes are 3 windows.
    const int n = xcb_get_property_value_length(list.get()) / 4;
    std::vector<xcb_get_property_cookie_t> cookies;
    // All requests go out before the first reply is awaited, which costs about one round trip
    // instead of one a window. The 1024 counts 32-bit units, so a name is read up to 4096 bytes.
    for (int i = 0; i < n; ++i)
        cookies.push_back(xcb_get_property(d.c, 0, ids[i], d.netWmName, d.utf8, 0, 1024));
    std::uint32_t found = 0;
    // Goes on after a match, because each cookie's reply has to be collected or the connection
    // would keep it.
    for (int i = 0; i < n; ++i) {
        // A window that went meanwhile has no reply: passed over.
        auto name = own(xcb_get_property_reply(d.c, cookies[static_cast<std::size_t>(i)], nullptr));
        if (!found && name &&
            std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                        static_cast<std::size_t>(xcb_get_property_value_length(name.get()))) == title)
            found = ids[i];
    }
    return found;
}

// Events come only for changes from here on. Calling this before hasWmState leaves no gap: a
// WM_STATE set earlier is seen there, one set later is recorded.
void DesktopClient::follow(std::uint32_t window)
{
    xcb_change_window_attributes(m_impl->c, window, XCB_CW_EVENT_MASK, &kClientEvents);
    xcb_flush(m_impl->c);
}

// Asks the server for the present state instead of searching the records. A missing property comes
// back with type None, and a window that is gone gives no reply; both are false.
bool DesktopClient::hasWmState(std::uint32_t window)
{
    Impl& d = *m_impl;
    auto reply = own(xcb_get_property_reply(d.c, xcb_get_property(d.c, 0, window, d.wmState, XCB_ATOM_ANY, 0, 2),
                                            nullptr));
    return reply && reply->type != XCB_ATOM_NONE;
}

// Finds the earliest record at or after `after` that pred accepts, waiting for new ones until
// deadline, a point on the now() clock. pred runs with the mutex held, so it must not call
// anything that takes it.
bool DesktopClient::scan(const std::function<bool(const XRecord&)>& pred, double after, double deadline,
                         XRecord& found)
{
    Impl& d = *m_impl;
    std::unique_lock lock(d.mutex);
    // Kept across waits so that each record is tested once. It is an index, so it holds only while
    // no other thread removes records during the wait.
    std::size_t from = 0;
    for (;;) {
        for (; from < d.records.size(); ++from) {
            const XRecord& r = d.records[from];
            if (r.time >= after && pred(r)) {
                found = r;
                return true;
            }
        }
        // Checked after the look through the records, so a deadline already past still gets one
        // look.
        const double left = deadline - now();
        if (left <= 0)
            return false;
        // Releases the mutex while it waits, which lets add() in. A wake-up without a new record
        // only leads round the loop again.
        d.changed.wait_for(lock, std::chrono::duration<double>(std::min(left, 0.05)));
    }
}

std::optional<XRecord> DesktopClient::waitEvent(std::uint8_t type, std::uint32_t window, double after,
                                                double timeoutSeconds)
{
    return waitEvent([=](const XRecord& r) { return r.type == type && r.window == window; }, after, timeoutSeconds);
}

// The window manager sets WM_STATE when it takes a window on, so the PropertyNotify marks that
// moment. The window must be followed, by create(), follow() or followNewWindows(). r.state is not
// looked at, so a deletion of the property counts too.
std::optional<XRecord> DesktopClient::waitWmState(std::uint32_t window, double after, double timeoutSeconds)
{
    const xcb_atom_t wmState = m_impl->wmState;
    return waitEvent(
        [=](const XRecord& r) { return r.type == XCB_PROPERTY_NOTIFY && r.window == window && r.atom == wmState; },
        after, timeoutSeconds);
}

std::vector<XRecord> DesktopClient::eventsSince(double after)
{
    std::lock_guard lock(m_impl->mutex);
    std::vector<XRecord> out;
    for (const XRecord& r : m_impl->records)
        if (r.time >= after)
            out.push_back(r);
    return out;
}

void DesktopClient::forgetEventsBefore(double time)
{
    std::lock_guard lock(m_impl->mutex);
    auto& v = m_impl->records;
    // A record stamped exactly at time stays, in keeping with scan() and eventsSince(), which both
    // count from `after` inclusive.
    v.erase(std::remove_if(v.begin(), v.end(), [&](const XRecord& r) { return r.time < time; }), v.end());
}

// ---------------------------------------------------------------------------------------

struct MonitorRecorder::Impl {
    struct Read {
        double time;      // when read() returned
        std::size_t end;  // samples received up to and including this read
    };
    pid_t pid = -1;
    int fd = -1;
    std::mutex mutex;
    // Everything since the start is kept, so that a sample's index is also its place in time. At
    // 44100 mono samples a second that is about 88 kB a second.
    std::vector<int16_t> samples;
    std::vector<Read> reads;
    std::thread thread;

    void run()
    {
        char buf[8192];
        // Holds an odd byte over to the next read, since a read may end in the middle of a sample:
        // 5 bytes give 2 samples, and the fifth waits for its other half.
        std::string carry;
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            // 0 means that the last write end of the pipe has closed, which is how the destructor
            // ends this thread.
            if (n <= 0)
                return;
            // Taken before the lock, so that waiting for the mutex does not make the read look
            // late.
            const double t = now();
            carry.append(buf, static_cast<std::size_t>(n));
            const std::size_t whole = carry.size() / 2;
            // Held over both the samples and the read entry, so that another thread never sees a
            // read's end that does not match the samples.
            std::lock_guard lock(mutex);
            // Low byte first. Going through unsigned char keeps a byte of 0x80 or more from
            // spreading its sign into the other half: 0x34 0x12 gives 4660, and 0xff 0xff gives
            // -1.
            for (std::size_t i = 0; i < whole; ++i)
                samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(carry[2 * i])) |
                                                       static_cast<uint16_t>(static_cast<unsigned char>(carry[2 * i + 1]) << 8)));
            carry.erase(0, whole * 2);
            reads.push_back({t, samples.size()});
        }
    }

    // Sample i was rendered at offset + i / rate. No sample arrives before it was rendered, so
    // each read bounds the offset from above; the tightest bound over a stretch is the estimate.
    std::optional<double> offset(double from, double to) const
    {
        // The caller holds the mutex. At 44100 samples a second, a read at 10.00 s ending at
        // sample 22050 bounds the offset at 9.50, and one at 10.52 s ending at 44100 at 9.52; 9.50
        // is kept. A stretch without reads gives nullopt.
        std::optional<double> best;
        for (const Read& r : reads)
            if (r.time >= from && r.time <= to) {
                const double o = r.time - static_cast<double>(r.end) / kRate;
                if (!best || o < *best)
                    best = o;
            }
        return best;
    }
};

MonitorRecorder::MonitorRecorder(const std::string& pulseServer, int latencyMs)
    : m_impl(std::make_unique<Impl>())
{
    // Made before the fork: in a program with other threads, the child may make only
    // async-signal-safe calls until exec, and allocating is not one.
    std::vector<std::string> envStrings = environment({{"PULSE_SERVER", pulseServer}});
    std::vector<char*> envp = pointers(envStrings);
    std::vector<std::string> argStrings = {"parec", "-d", "tamble.monitor", "--raw", "--format=s16le",
                                           "--rate=44100", "--channels=1",
                                           "--latency-msec=" + std::to_string(latencyMs)};
    std::vector<char*> args = pointers(argStrings);
    int fds[2];
    // Close-on-exec keeps the write end out of other children, which would otherwise hold the pipe
    // open after parec has gone. The dup2 copy on descriptor 1 does not carry the flag, so parec
    // keeps that one.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // If exec fails, _exit ends the child without running the parent's exit handlers or flushing
    // its copied buffers. The parent then sees only an end of the stream, and waitSteady returns
    // false.
    if (pid == 0) {
        ::dup2(fds[1], 1);
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 2);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    m_impl->pid = pid;
    m_impl->fd = fds[0];
    m_impl->thread = std::thread([d = m_impl.get()] { d->run(); });
}

MonitorRecorder::~MonitorRecorder()
{
    ::kill(m_impl->pid, SIGTERM);
    // Stopping parec closes the last write end, read() returns 0 and the thread ends. Only then is
    // the descriptor closed, so its number cannot be reused under a blocked read; waitpid then
    // clears away the zombie.
    m_impl->thread.join();
    ::close(m_impl->fd);
    int status = 0;
    while (::waitpid(m_impl->pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool MonitorRecorder::waitSteady(double timeoutSeconds)
{
    const double deadline = now() + timeoutSeconds;
    while (now() < deadline) {
        {
            std::lock_guard lock(m_impl->mutex);
            const auto& r = m_impl->reads;
            // Half a second of reads, none more than 30 ms apart.
            if (r.size() > 40) {
                // The last 40 reads, which is 39 gaps: with 50 reads, those at 10 to 49. One long
                // gap or too long a total spoils it, and the next look comes 50 ms later.
                bool steady = r.back().time - r[r.size() - 40].time < 0.6;
                for (std::size_t i = r.size() - 40; i + 1 < r.size(); ++i)
                    steady = steady && r[i + 1].time - r[i].time < 0.03;
                if (steady)
                    return true;
            }
        }
        sleepSeconds(0.05);
    }
    return false;
}

// Waits for the first sample louder than threshold, a share of full scale, and places it on the
// now() clock. The sound returned may lie slightly before `after`, because the search starts a
// little earlier.
std::optional<MonitorRecorder::Sound> MonitorRecorder::firstLoudAfter(double after, double threshold,
                                                                      double timeoutSeconds)
{
    const double deadline = now() + timeoutSeconds;
    const int limit = static_cast<int>(threshold * 32768);
    constexpr double kWindow = 1.5;
    // Look a little before `after` too, so that a sound that was already playing is noticed.
    constexpr double kLookBack = 0.05;
    for (;;) {
        {
            std::lock_guard lock(m_impl->mutex);
            // A first estimate from the reads of the 1.5 s before `after`, needed to know where in
            // the samples to begin. Without any read in that time, the loop tries again until the
            // deadline.
            const auto before = m_impl->offset(after - kWindow, after);
            if (before) {
                // Turns a time into a sample index: with after = 100 and an offset of 90, (100 -
                // 0.05 - 90) * 44100 is sample 438795. A time before the recording began is held
                // at 0.
                const double startAt = std::max(0.0, (after - kLookBack - *before) * kRate);
                const auto& s = m_impl->samples;
                for (auto i = static_cast<std::size_t>(startAt); i < s.size(); ++i) {
                    if (std::abs(static_cast<int>(s[i])) <= limit)
                        continue;
                    // The clock over the whole stretch up to the read that brought this sample.
                    double arrived = 0;
                    for (const auto& r : m_impl->reads)
                        if (r.end > i) {
                            arrived = r.time;
                            break;
                        }
                    const double offset = m_impl->offset(after - kWindow, arrived).value_or(*before);
                    std::vector<double> delays;
                    // How much later than the tightest bound each read came; the read that set the
                    // bound counts 0. With 0, 4 and 10 ms the median reported is 4 ms.
                    for (const auto& r : m_impl->reads)
                        if (r.time >= after - kWindow && r.time <= arrived)
                            delays.push_back(r.time - static_cast<double>(r.end) / kRate - offset);
                    Sound sound;
                    sound.time = offset + static_cast<double>(i) / kRate;
                    // How far the estimate moved when the later reads were added; a large value
                    // means that the first one was loose.
                    sound.clockSlack = *before - offset;
                    sound.deliveryDelay = median(delays);
                    return sound;
                }
            }
        }
        if (now() >= deadline)
            return std::nullopt;
        sleepSeconds(0.005);
    }
}

// Does not wait: samples that have not arrived yet are left out, so call it once `to` is well
// past. It returns 0 for silence and also when no read falls near the stretch.
double MonitorRecorder::peakBetween(double from, double to)
{
    std::lock_guard lock(m_impl->mutex);
    const auto offset = m_impl->offset(from - 1.5, to + 1.5);
    if (!offset)
        return 0;
    const auto& s = m_impl->samples;
    // Both ends are held at 0 or above and the end at the samples received. If that leaves nothing
    // between them, the loop does not run and the peak is 0.
    const auto a = static_cast<std::size_t>(std::max(0.0, (from - *offset) * kRate));
    const auto b = std::min(s.size(), static_cast<std::size_t>(std::max(0.0, (to - *offset) * kRate)));
    int peak = 0;
    for (std::size_t i = a; i < b; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    return peak / 32768.0;
}

// ---------------------------------------------------------------------------------------

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& logPath)
{
    // Everything the child needs is made before the fork: only dup and exec follow it.
    std::vector<std::string> envStrings = environment(env);
    std::vector<char*> envp = pointers(envStrings);
    std::vector<std::string> argStrings = argv;
    std::vector<char*> args = pointers(argStrings);
    // Before the fork, so that a start-up time measured from it takes in fork and exec.
    m_start = now();
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    // Parent and child both call setpgid because either may run first; whichever does, the group
    // exists before the parent goes on and before the program starts. In a group of its own, the
    // child is not hit by signals sent to the bench's group, such as Ctrl-C.
    if (m_pid == 0) {
        ::setpgid(0, 0);
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        // Appending lets several children write to one log without overwriting each other, as the
        // three of IdleStretch do. If it cannot be opened, the output goes where the parent's
        // goes.
        int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(m_pid, m_pid);
    // This descriptor becomes readable when the process ends, so waitExit can wait with a time
    // limit, which waitpid does not offer.
    m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
}

Child::~Child()
{
    if (!m_exit)
        stop();
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

// Returns the time of the exit as seen here, or nullopt while the process still runs. The first
// result is kept, and later calls return it at once.
std::optional<double> Child::waitExit(double timeoutSeconds)
{
    if (m_exit)
        return m_exit;
    pollfd p{m_pidfd, POLLIN, 0};
    const int ms = static_cast<int>(timeoutSeconds * 1000);
    int r;
    // A poll broken off by a signal starts again with the full timeout, so the wait can last
    // longer than asked.
    while ((r = ::poll(&p, 1, ms)) < 0 && errno == EINTR) {
    }
    if (r <= 0)
        return std::nullopt;
    // Stamped before the reaping, which is then not counted. The process has already ended, so
    // waitpid does not block.
    const double t = now();
    while (::waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
    }
    m_exit = t;
    return m_exit;
}

// True only once waitExit has seen the end. A death by signal, a non-zero status and the 127 of a
// failed exec are all false.
bool Child::exitedCleanly() const
{
    return m_exit && WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0;
}

void Child::stop()
{
    // Once reaped, the pid may belong to another process and must not be signalled.
    if (m_exit)
        return;
    ::kill(m_pid, SIGTERM);
    // Five seconds to end of its own accord, then SIGKILL; the second wait reaps it. The signals
    // go to the process alone, not to its group.
    if (!waitExit(5)) {
        ::kill(m_pid, SIGKILL);
        waitExit(5);
    }
}

// ---------------------------------------------------------------------------------------

double runForCpu(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
{
    std::vector<std::string> envStrings = environment(env);
    std::vector<char*> envp = pointers(envStrings);
    std::vector<std::string> argStrings = argv;
    std::vector<char*> args = pointers(argStrings);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this child, with the descendants it waited for, and not the sum
    // over all children. It waits without a time limit, and the exit status is not looked at.
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

// Prefers the process's own CPU clock, which counts in nanoseconds; /proc counts in clock ticks,
// often 10 ms each, too coarse for a nearly idle program.
double processCpu(pid_t pid)
{
    clockid_t clock;
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &t) == 0)
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    return procStatCpu(pid);
}

double procStatCpu(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program's name stands in brackets and may itself hold spaces and brackets, so only the
    // last ')' is sure to end it.
    const auto name = all.rfind(')');
    if (name == std::string::npos)
        return 0;
    std::istringstream fields(all.substr(name + 2));
    std::vector<std::string> f;
    for (std::string x; fields >> x;)
        f.push_back(x);
    // Fields 14 and 15 of the line; the list here starts at field 3.
    if (f.size() < 13)
        return 0;
    // Field 3 is f[0], so 14 and 15, user and system time, are f[11] and f[12]. At 100 ticks a
    // second, 150 + 50 ticks are 2 s.
    return static_cast<double>(std::stoull(f[11]) + std::stoull(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::map<pid_t, ThreadCpu> threadCpu(pid_t pid)
{
    std::map<pid_t, ThreadCpu> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    // With an error code, a process that is gone gives an empty map instead of an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const pid_t tid = static_cast<pid_t>(std::strtol(entry.path().filename().c_str(), nullptr, 10));
        ThreadCpu t;
        // Reads up to the first space, so a name of several words is cut to its first.
        std::ifstream(entry.path() / "comm") >> t.name;
        unsigned long long ns = 0;
        // The first number in schedstat is the time spent on the CPU, in nanoseconds; it stays 0
        // if it cannot be read.
        std::ifstream(entry.path() / "schedstat") >> ns;
        t.seconds = static_cast<double>(ns) * 1e-9;
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                t.voluntarySwitches = std::strtol(line.c_str() + 24, nullptr, 10);
        out[tid] = t;
    }
    return out;
}

// strtol skips the blanks after the label and stops before the unit. -1 means no such process or
// no such line.
long vmRssKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// A square wave stands at its full height from the start, so firstLoudAfter can find where the
// sound begins; a sine would climb to the threshold first.
void makeTone(const std::string& path, double seconds, double volume)
{
    int code = 0;
    // The rate goes with the null input, so nothing is resampled (and clipped) on the way out.
    testsupport::runCommand({"sox", "-V1", "-r", "44100", "-c", "2", "-n", "-b", "16", "-D", path, "synth",
                             std::to_string(seconds), "square", "1000", "vol", std::to_string(volume)},
                            &code);
    if (code != 0)
        throw std::runtime_error("sox could not make " + path);
}

double median(std::vector<double> values)
{
    return percentile(std::move(values), 50);
}

double maximum(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double percentile(std::vector<double> values, double p)
{
    // Must come first: size() - 1 on an empty list would wrap round to a huge index.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Interpolates between the two nearest values. For 10, 20, 30, 40 and p = 90, at is 2.7 and
    // the result 30 + 10 * 0.7 = 37. At p = 100, hi is held at the last value.
    const double at = p / 100 * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<std::size_t>(at);
    const auto hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (values[hi] - values[lo]) * (at - static_cast<double>(lo));
}

double ms(double seconds)
{
    return seconds * 1000;
}

void printStats(const char* what, const std::vector<double>& seconds)
{
    std::vector<double> m;
    for (double s : seconds)
        m.push_back(ms(s));
    std::printf("  %-40s median %6.1f  p90 %6.1f  min %6.1f  max %6.1f ms  (n=%zu)\n", what, median(m),
                percentile(m, 90), m.empty() ? 0 : *std::min_element(m.begin(), m.end()), maximum(m), m.size());
}

// The three idle programs start running here, so time left before start() keeps their start-up
// cost out of the measurement.
IdleStretch::IdleStretch(pid_t program, const std::string& baselineTool, const std::map<std::string, std::string>& env,
                         const std::string& logPath, std::vector<pid_t> others)
    : m_program(program)
    , m_otherPids(std::move(others))
{
    for (const char* kind : {"sleep", "qtimer", "widget"})
        m_baselines.emplace_back(kind, std::make_unique<Child>(std::vector<std::string>{baselineTool, kind}, env, logPath));
}

IdleStretch::~IdleStretch()
{
    for (auto& b : m_baselines)
        b.second->stop();
}

// The program's CPU time and the clock are read last here and first in finish(), so the slower
// readings of the others and of /proc fall outside the stretch that the program is judged by.
void IdleStretch::start()
{
    m_base0.clear();
    for (const auto& b : m_baselines)
        m_base0.push_back(processCpu(b.second->pid()));
    m_others0.clear();
    for (const pid_t pid : m_otherPids)
        m_others0.push_back(processCpu(pid));
    m_rss0 = vmRssKiB(m_program);
    m_threads0 = threadCpu(m_program);
    m_cpu0 = processCpu(m_program);
    m_t0 = now();
}

void IdleStretch::finish()
{
    m_cpu1 = processCpu(m_program);
    m_t1 = now();
    m_others1.clear();
    for (const pid_t pid : m_otherPids)
        m_others1.push_back(processCpu(pid));
    m_base1.clear();
    for (const auto& b : m_baselines)
        m_base1.push_back(processCpu(b.second->pid()));
    m_threads1 = threadCpu(m_program);
    m_rss1 = vmRssKiB(m_program);
    // Only after their last reading, since a process that is gone has no CPU time to read. One
    // object therefore measures one stretch.
    for (auto& b : m_baselines)
        b.second->stop();
}

void IdleStretch::printThreads() const
{
    for (const auto& [tid, t] : m_threads1) {
        // A thread that began during the stretch is counted from 0; one that ended during it is
        // not in the second reading and is not printed.
        const auto before = m_threads0.find(tid);
        const double cpu = t.seconds - (before != m_threads0.end() ? before->second.seconds : 0);
        // A voluntary switch is a thread going to sleep by itself, so their number stands for the
        // wake-ups. 5 ms of CPU over 100 of them prints as 50 us each.
        const long wakes = t.voluntarySwitches - (before != m_threads0.end() ? before->second.voluntarySwitches : 0);
        std::printf("    thread %-16s %8.2f ms CPU, %6.1f wake-ups/s, %6.1f us per wake-up\n", t.name.c_str(), ms(cpu),
                    static_cast<double>(wakes) / wall(), wakes ? 1e6 * cpu / static_cast<double>(wakes) : 0.0);
    }
}

void IdleStretch::printBaselines() const
{
    std::printf("beside it, the same 10 Hz wake-ups doing nothing (idle_baseline), same %.1f s:\n", wall());
    for (std::size_t i = 0; i < m_baselines.size(); ++i) {
        const double cpu = m_base1[i] - m_base0[i];
        // The wake-ups are taken as 10 a second, not counted: 12 ms over 60 s is 0.02% of a core
        // and, over 600 wake-ups, 20 us each.
        std::printf("  %-7s %7.2f ms CPU = %.4f%% of a core, %5.1f us per wake-up\n", m_baselines[i].first.c_str(),
                    ms(cpu), 100 * cpu / wall(), 1e6 * cpu / (10 * wall()));
    }
}

void printLatencyGoal(const std::vector<double>& seconds, const char* what)
{
    // An empty list counts as missed; its median and maximum are 0 and would otherwise pass. A
    // median of exactly 80 ms misses too.
    const bool met = !seconds.empty() && ms(median(seconds)) < 80 && ms(maximum(seconds)) < 160;
    std::printf("goal median < 80 ms, max < 160 ms%s%s: %s\n", *what ? " " : "", what, met ? "met" : "MISSED");
}

// An argument is tried as a mode, then as one of the common options, and only then given to more,
// which returns false to refuse it. An unknown argument throws with the usage line, and a number
// that cannot be read throws from std::stoi or std::stod.
ProgramOptions parseProgramOptions(int argc, char** argv, const std::set<std::string>& modes,
                                   const std::string& usage, const MoreOptions& more)
{
    ProgramOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read it again as an
        // option: "--runs 5" uses up both. It is called only by an option that wants a value.
        const std::function<std::string()> value = [&] {
            if (i + 1 >= argc)
                throw std::runtime_error(a + " needs a value; usage: " + usage);
            return std::string(argv[++i]);
        };
        if (modes.count(a))
            o.modes.insert(a);
        else if (a == "--quick")
            o.quick = true;
        else if (a == "--runs")
            o.runs = std::stoi(value());
        else if (a == "--windows")
            o.windows = std::stoi(value());
        else if (a == "--seconds")
            o.seconds = std::stod(value());
        else if (!more || !more(a, value))
            throw std::runtime_error("unknown argument " + a + "; usage: " + usage);
    }
    // Naming no mode means running them all.
    if (o.modes.empty())
        o.modes = modes;
    return o;
}

} // namespace bench
