// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// A native Wayland application for the tests: opens xdg-shell toplevels with the titles it is
// given and follows commands read line by line from standard input, answering each on standard
// output once the compositor has handled it (a round trip), so the test knows it is done.
//
//   wayland_test_client TITLE [--count N]      N > 1 opens N toplevels titled "TITLE 1".."TITLE N"
//   commands:  title TEXT | retitle I TEXT | flood N TEXT | open TEXT | minimize | close | quit
//              (flood retitles the first toplevel N times, "TEXT 1".."TEXT N", as fast as the
//              compositor takes them)
//   answers:   "ready" once every toplevel is mapped, then "ok" or "error ..." per command; to
//              "open", "ok CREATED FRAME": when the toplevel with its title and then its first
//              frame went to the compositor (CLOCK_MONOTONIC seconds).
//
//   wayland_test_client --storm SECONDS PER_SECOND
//   opens, retitles and closes PER_SECOND toplevels a second for SECONDS, with titles that
//   nearly match, lead with invisible characters, are long or are never set; then prints what
//   it did. Every title is valid UTF-8: the protocol demands it, and wlroots 0.18 ends a client
//   that sends anything else (invalid bytes are the X11 title decoder's case, tested there).
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
#include <cerrno>
#include <ctime>
#include <deque>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSize = 64;

struct Globals {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
};

struct Toplevel {
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    bool configured = false;
    bool timed = false;    // opened by "open", which answers with these two:
    timespec created{};    // when the commit that made it a toplevel with its title was sent
    timespec firstFrame{}; // when the commit that maps it was sent
};

void registryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        g->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        g->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        g->wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}

void registryRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener{registryGlobal, registryRemove};

const xdg_wm_base_listener kWmBaseListener{
    [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const xdg_surface_listener kXdgSurfaceListener{
    [](void* data, xdg_surface* surface, std::uint32_t serial) {
        xdg_surface_ack_configure(surface, serial);
        static_cast<Toplevel*>(data)->configured = true;
    },
};

const xdg_toplevel_listener kToplevelListener{
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {},
    [](void*, xdg_toplevel*) {}, // close asked by the compositor: the test decides when to close
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {},
};

// One grey buffer shared by every toplevel; its contents play no part.
wl_buffer* makeBuffer(wl_shm* shm)
{
    const int stride = kSize * 4;
    const int bytes = stride * kSize;
    int fd = memfd_create("tamble-test-client", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, bytes) != 0)
        return nullptr;
    void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels != MAP_FAILED) {
        std::memset(pixels, 0x80, bytes);
        munmap(pixels, bytes);
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, bytes);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, kSize, kSize, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

void say(const std::string& line)
{
    std::cout << line << std::endl;
}

wl_buffer* g_buffer = nullptr;
wl_display* g_display = nullptr;

// Maps a toplevel as soon as the compositor has configured it, for toplevels opened while
// the client goes on with other work.
const xdg_surface_listener kMapOnConfigure{
    [](void* data, xdg_surface* surface, std::uint32_t serial) {
        auto* t = static_cast<Toplevel*>(data);
        xdg_surface_ack_configure(surface, serial);
        if (!t->configured) {
            wl_surface_attach(t->surface, g_buffer, 0, 0);
            wl_surface_damage(t->surface, 0, 0, kSize, kSize);
        }
        wl_surface_commit(t->surface);
        if (!t->configured && t->timed) {
            wl_display_flush(g_display);
            clock_gettime(CLOCK_MONOTONIC, &t->firstFrame);
        }
        t->configured = true;
    },
};

std::unique_ptr<Toplevel> openToplevel(const Globals& g, const char* title, const xdg_surface_listener& listener)
{
    auto t = std::make_unique<Toplevel>();
    t->surface = wl_compositor_create_surface(g.compositor);
    t->xdgSurface = xdg_wm_base_get_xdg_surface(g.wmBase, t->surface);
    xdg_surface_add_listener(t->xdgSurface, &listener, t.get());
    t->toplevel = xdg_surface_get_toplevel(t->xdgSurface);
    xdg_toplevel_add_listener(t->toplevel, &kToplevelListener, t.get());
    if (title)
        xdg_toplevel_set_title(t->toplevel, title);
    xdg_toplevel_set_app_id(t->toplevel, "tamble-test-client");
    wl_surface_commit(t->surface);
    return t;
}

void destroyToplevel(Toplevel& t)
{
    if (t.toplevel)
        xdg_toplevel_destroy(t.toplevel);
    if (t.xdgSurface)
        xdg_surface_destroy(t.xdgSurface);
    if (t.surface)
        wl_surface_destroy(t.surface);
    t = Toplevel{};
}

// Titles no watcher may take for a connection, but that a careless one could trip over.
std::string stormTitle(std::mt19937& random, unsigned long long n)
{
    switch (random() % 6) {
    case 0:
        return "Connected t";
    case 1:
        return "connected to Storm " + std::to_string(n);
    case 2:
        // A byte-order mark and a zero-width space before the text, a euro sign after it.
        return "\xEF\xBB\xBF\xE2\x80\x8B Connected to \xE2\x82\xAC" + std::to_string(n);
    case 3:
        return " Connected to Storm";
    case 4:
        return std::string(1500, 'C') + std::to_string(n);
    default:
        return "Storm window " + std::to_string(n);
    }
}

// Sends everything queued, waiting while the compositor's socket is full rather than
// letting the client's buffer overflow.
bool flushAll(wl_display* display)
{
    while (wl_display_flush(display) < 0) {
        if (errno != EAGAIN)
            return false;
        pollfd p{wl_display_get_fd(display), POLLOUT, 0};
        poll(&p, 1, 100);
    }
    return true;
}

int storm(wl_display* display, const Globals& g, double seconds, double perSecond)
{
    constexpr std::size_t kAlive = 64;
    std::mt19937 random(4242);
    std::deque<std::unique_ptr<Toplevel>> alive;
    unsigned long long created = 0, retitled = 0, destroyed = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    while ((elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()) < seconds) {
        // A few at a time, flushed in between, so the output buffer never overflows.
        for (int batch = 0; batch < 8 && static_cast<double>(created) < elapsed * perSecond; ++batch) {
            // One in six never gets a title at all.
            const bool untitled = random() % 6 == 0;
            const std::string title = stormTitle(random, created);
            alive.push_back(openToplevel(g, untitled ? nullptr : title.c_str(), kMapOnConfigure));
            ++created;
            Toplevel& other = *alive[random() % alive.size()];
            xdg_toplevel_set_title(other.toplevel, stormTitle(random, created).c_str());
            wl_surface_commit(other.surface);
            ++retitled;
            if (alive.size() > kAlive) {
                destroyToplevel(*alive.front());
                alive.pop_front();
                ++destroyed;
            }
            if (!flushAll(display))
                break;
        }
        if (wl_display_dispatch_pending(display) < 0 || !flushAll(display))
            break;
        pollfd p{wl_display_get_fd(display), POLLIN, 0};
        if (poll(&p, 1, 1) > 0 && wl_display_dispatch(display) < 0)
            break;
    }
    for (auto& t : alive) {
        destroyToplevel(*t);
        ++destroyed;
    }
    const bool ok = wl_display_roundtrip(display) >= 0;
    std::printf("created %llu retitled %llu destroyed %llu seconds %.3f errors %d\n", created, retitled, destroyed,
                elapsed, ok ? 0 : 1);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TITLE [--count N] | --storm SECONDS PER_SECOND\n", argv[0]);
        return 2;
    }
    const bool storming = std::strcmp(argv[1], "--storm") == 0 && argc >= 4;
    const std::string title = argv[1];
    int count = 1;
    if (argc >= 4 && std::strcmp(argv[2], "--count") == 0)
        count = std::max(1, std::atoi(argv[3]));

    wl_display* display = wl_display_connect(nullptr);
    g_display = display;
    if (!display) {
        std::fprintf(stderr, "wayland_test_client: cannot connect: %s\n", std::strerror(errno));
        return 1;
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &g);
    wl_display_roundtrip(display);
    if (!g.compositor || !g.shm || !g.wmBase) {
        std::fprintf(stderr, "wayland_test_client: the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(g.wmBase, &kWmBaseListener, nullptr);
    wl_buffer* buffer = makeBuffer(g.shm);
    g_buffer = buffer;
    if (storming)
        return storm(display, g, std::atof(argv[2]), std::atof(argv[3]));

    std::vector<std::unique_ptr<Toplevel>> toplevels;
    for (int i = 0; i < count; ++i) {
        auto t = std::make_unique<Toplevel>();
        t->surface = wl_compositor_create_surface(g.compositor);
        t->xdgSurface = xdg_wm_base_get_xdg_surface(g.wmBase, t->surface);
        xdg_surface_add_listener(t->xdgSurface, &kXdgSurfaceListener, t.get());
        t->toplevel = xdg_surface_get_toplevel(t->xdgSurface);
        xdg_toplevel_add_listener(t->toplevel, &kToplevelListener, t.get());
        const std::string name = count == 1 ? title : title + " " + std::to_string(i + 1);
        xdg_toplevel_set_title(t->toplevel, name.c_str());
        xdg_toplevel_set_app_id(t->toplevel, "tamble-test-client");
        wl_surface_commit(t->surface);
        toplevels.push_back(std::move(t));
    }
    // Each toplevel maps with its first buffer, which may follow only its first configure.
    auto allConfigured = [&] {
        for (const auto& t : toplevels) {
            if (!t->configured)
                return false;
        }
        return true;
    };
    while (!allConfigured()) {
        if (wl_display_dispatch(display) < 0) {
            std::fprintf(stderr, "wayland_test_client: connection lost before the windows were shown\n");
            return 1;
        }
    }
    for (const auto& t : toplevels) {
        wl_surface_attach(t->surface, buffer, 0, 0);
        wl_surface_damage(t->surface, 0, 0, kSize, kSize);
        wl_surface_commit(t->surface);
    }
    wl_display_roundtrip(display);
    say("ready");


    // Commands come on standard input; the compositor's pings are answered meanwhile.
    std::string pending;
    for (;;) {
        wl_display_flush(display);
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wl_display_get_fd(display), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (wl_display_dispatch(display) < 0)
                return 1;
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP)))
            continue;
        char chunk[4096];
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0)
            break; // the test went away
        pending.append(chunk, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            const std::string verb = line.substr(0, line.find(' '));
            const std::string rest = line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string();
            Toplevel& first = *toplevels.front();
            if (verb == "title" && first.toplevel) {
                xdg_toplevel_set_title(first.toplevel, rest.c_str());
                wl_surface_commit(first.surface);
            } else if (verb == "retitle") {
                const std::size_t space = rest.find(' ');
                const int index = std::atoi(rest.substr(0, space).c_str());
                if (index < 0 || index >= count || !toplevels[index]->toplevel) {
                    say("error no such toplevel");
                    continue;
                }
                const std::string text = space == std::string::npos ? std::string() : rest.substr(space + 1);
                xdg_toplevel_set_title(toplevels[index]->toplevel, text.c_str());
                wl_surface_commit(toplevels[index]->surface);
            } else if (verb == "flood" && first.toplevel) {
                const std::size_t space = rest.find(' ');
                const long times = std::atol(rest.substr(0, space).c_str());
                const std::string text = space == std::string::npos ? std::string() : rest.substr(space + 1);
                bool sent = true;
                for (long i = 1; i <= times && sent; ++i) {
                    xdg_toplevel_set_title(first.toplevel, (text + " " + std::to_string(i)).c_str());
                    wl_surface_commit(first.surface);
                    // Flushed in small batches, so the client's own buffer never overflows.
                    if (i % 16 == 0)
                        sent = flushAll(display);
                }
                if (!sent || !flushAll(display))
                    return 1;
            } else if (verb == "open") {
                toplevels.push_back(openToplevel(g, rest.c_str(), kMapOnConfigure));
                ++count;
                toplevels.back()->timed = true;
                wl_display_flush(display);
                clock_gettime(CLOCK_MONOTONIC, &toplevels.back()->created);
                // Mapped once configured, which a compositor may send well after a round trip
                // (mutter); then a round trip more for the map itself.
                while (!toplevels.back()->configured)
                    if (wl_display_dispatch(display) < 0)
                        return 1;
                if (wl_display_roundtrip(display) < 0)
                    return 1;
                const Toplevel& t = *toplevels.back();
                char stamp[64];
                std::snprintf(stamp, sizeof stamp, "ok %ld.%09ld %ld.%09ld", static_cast<long>(t.created.tv_sec),
                              t.created.tv_nsec, static_cast<long>(t.firstFrame.tv_sec), t.firstFrame.tv_nsec);
                say(stamp);
                continue;
            } else if (verb == "minimize" && first.toplevel) {
                xdg_toplevel_set_minimized(first.toplevel);
            } else if (verb == "close") {
                for (auto& t : toplevels)
                    destroyToplevel(*t);
            } else if (verb == "quit") {
                wl_display_disconnect(display);
                return 0;
            } else {
                say("error unknown command: " + line);
                continue;
            }
            if (wl_display_roundtrip(display) < 0)
                return 1;
            say("ok");
        }
    }
    wl_display_disconnect(display);
    return 0;
}
