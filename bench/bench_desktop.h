// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

// What the whole-program benchmarks share: one clock, an X client that time-stamps the
// events it sees, a recorder of the sound server's output on that same clock, and the
// program started as a child whose exit is seen the moment it happens.
namespace bench {

// CLOCK_MONOTONIC in seconds: every time in these benchmarks is on this clock.
double now();
void sleepSeconds(double seconds);

// One X event as the event thread saw it arrive.
struct XRecord {
    double time = 0;
    std::uint8_t type = 0; // XCB_CREATE_NOTIFY, XCB_MAP_NOTIFY, ... without the sent-event bit
    bool synthetic = false;
    std::uint32_t window = 0; // the window the event is about
    std::uint32_t parent = 0; // CreateNotify and ReparentNotify
    std::uint32_t atom = 0;   // PropertyNotify
    std::uint8_t state = 0;   // PropertyNotify: 0 new value, 1 deleted
};

// An X client on a connection of its own that makes application windows and records, on a
// thread that does nothing else, when the server reported what happened to them.
class DesktopClient {
public:
    explicit DesktopClient(const std::string& display);
    ~DesktopClient();
    DesktopClient(const DesktopClient&) = delete;
    DesktopClient& operator=(const DesktopClient&) = delete;

    // With this on, every new top-level window is watched for map, unmap and property changes
    // from the moment its creation is seen, so a window that lives 100 ms is still followed.
    void followNewWindows(bool on);

    // An unmapped application window with this title (_NET_WM_NAME and WM_NAME), watched.
    std::uint32_t create(const std::string& title, int x = 10, int y = 10);
    void setTitle(std::uint32_t window, const std::string& title);
    // Sends the map request and returns the time just before it left.
    double map(std::uint32_t window);
    void destroy(std::uint32_t window);
    // Returns once the server has handled everything sent so far.
    void sync();
    std::uint32_t root() const;

    // Creates, maps and waits until the window manager manages count windows.
    std::vector<std::uint32_t> populate(int count, const std::string& prefix, double timeoutSeconds);

    // The client window whose _NET_WM_NAME is exactly title, from the manager's client list; 0 if none.
    std::uint32_t findClient(const std::string& title);
    // Starts recording map, unmap and property events of a window this client did not make.
    void follow(std::uint32_t window);
    bool hasWmState(std::uint32_t window);

    // The first recorded event matching pred at or after `after`, waiting up to timeout.
    template <typename Pred>
    std::optional<XRecord> waitEvent(Pred pred, double after, double timeoutSeconds);
    std::optional<XRecord> waitEvent(std::uint8_t type, std::uint32_t window, double after, double timeoutSeconds);
    // The WM_STATE property change of a window (the manager took it on or let it go).
    std::optional<XRecord> waitWmState(std::uint32_t window, double after, double timeoutSeconds);
    std::vector<XRecord> eventsSince(double after);
    void forgetEventsBefore(double time);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;

    bool scan(const std::function<bool(const XRecord&)>& pred, double after, double deadline, XRecord& found);
};

template <typename Pred>
std::optional<XRecord> DesktopClient::waitEvent(Pred pred, double after, double timeoutSeconds)
{
    XRecord found;
    if (scan(std::function<bool(const XRecord&)>(pred), after, now() + timeoutSeconds, found))
        return found;
    return std::nullopt;
}

// parec on the null sink's monitor, raw 16-bit mono to a pipe; every read is time-stamped,
// which maps sample numbers onto the benchmark's clock (see firstLoudAfter). The recorder's
// latency sets the sink's block, and so the uncertainty of every time found (one block).
class MonitorRecorder {
public:
    static constexpr int kRate = 44100;

    explicit MonitorRecorder(const std::string& pulseServer, int latencyMs = 5);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // Waits until samples arrive in small steady reads (an idle null sink starts slow).
    bool waitSteady(double timeoutSeconds);

    struct Sound {
        double time = 0;       // when the sound server rendered the first loud sample
        double clockSlack = 0; // how much the clock mapping moved while searching (should be ~0)
        double deliveryDelay = 0; // median time from a sample's rendering to its arrival here
    };
    // The first sample above threshold (0..1) rendered at or after `after`, waiting up to timeout.
    std::optional<Sound> firstLoudAfter(double after, double threshold, double timeoutSeconds);
    // The loudest sample between the two times.
    double peakBetween(double from, double to);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The program (or a tool) as a child of ours, its exit seen through a pidfd at once.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          const std::string& logPath = "/dev/null");
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }
    double startTime() const { return m_start; }
    // Waits for the exit; returns its time, or nullopt after the timeout.
    std::optional<double> waitExit(double timeoutSeconds);
    int exitStatus() const { return m_status; }
    // Whether it has exited with code 0.
    bool exitedCleanly() const;
    // SIGTERM, then SIGKILL after a while, and reaps.
    void stop();

private:
    pid_t m_pid = -1;
    int m_pidfd = -1;
    double m_start = 0;
    std::optional<double> m_exit;
    int m_status = 0;
};

// Runs a command to its end, output discarded, and returns the CPU time it used (user + system).
double runForCpu(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);

// CPU time of another process (all its threads), in seconds, from its CPU clock (ns resolution).
double processCpu(pid_t pid);
// utime+stime from /proc/<pid>/stat, in seconds (clock-tick resolution).
double procStatCpu(pid_t pid);
// CPU time (ns resolution, from schedstat) and name of each thread of a process.
struct ThreadCpu {
    std::string name;
    double seconds = 0;
    long voluntarySwitches = 0; // each one a wake-up after a sleep
};
std::map<pid_t, ThreadCpu> threadCpu(pid_t pid);

// VmRSS from /proc/<pid>/status, in KiB.
long vmRssKiB(pid_t pid);

// Makes a WAV of a tone with sox.
void makeTone(const std::string& path, double seconds, double volume);

double median(std::vector<double> values);
// Seconds as milliseconds, for printing.
double ms(double seconds);
// One line of milliseconds statistics (median, p90, min, max, count) of these times in seconds.
void printStats(const char* what, const std::vector<double>& seconds);
double maximum(const std::vector<double>& values);
// The alarm's goal on every desktop, printed: median under 80 ms, maximum under 160 ms, over
// latencies in seconds; what is added to the line, such as "(client start included)".
void printLatencyGoal(const std::vector<double>& seconds, const char* what = "");
double percentile(std::vector<double> values, double p);

// A stretch of idle watching: the program's CPU, threads and VmRSS from start() to finish(),
// other processes' CPU meanwhile (the display server, say), and beside them the three
// do-nothing 10 Hz baselines of idle_baseline ("sleep", "qtimer", "widget"), started at
// construction with the same environment: the floor under the program's figure on this machine.
class IdleStretch {
public:
    IdleStretch(pid_t program, const std::string& baselineTool, const std::map<std::string, std::string>& env,
                const std::string& logPath, std::vector<pid_t> others = {});
    ~IdleStretch();
    IdleStretch(const IdleStretch&) = delete;
    IdleStretch& operator=(const IdleStretch&) = delete;

    void start();
    // Takes the figures at the end and stops the baselines.
    void finish();

    double wall() const { return m_t1 - m_t0; }
    double programCpu() const { return m_cpu1 - m_cpu0; }
    double otherCpu(std::size_t i) const { return m_others1[i] - m_others0[i]; }
    long rssStart() const { return m_rss0; }
    long rssEnd() const { return m_rss1; }
    // One line per thread of the program: its CPU, wake-ups a second and CPU per wake-up.
    void printThreads() const;
    // The baselines over the same stretch, one line each.
    void printBaselines() const;

private:
    pid_t m_program;
    std::vector<pid_t> m_otherPids;
    std::vector<std::pair<std::string, std::unique_ptr<Child>>> m_baselines;
    std::vector<double> m_base0, m_base1, m_others0, m_others1;
    std::map<pid_t, ThreadCpu> m_threads0, m_threads1;
    double m_cpu0 = 0, m_cpu1 = 0, m_t0 = 0, m_t1 = 0;
    long m_rss0 = 0, m_rss1 = 0;
};

// The command line of the whole-program benchmarks: which modes run, and how long.
struct ProgramOptions {
    std::set<std::string> modes;
    bool quick = false;
    int runs = 60;
    int windows = 200;
    double seconds = 60;
};

// An option of one benchmark's own, with the function that reads its value; answers whether
// the benchmark knows the option.
using MoreOptions = std::function<bool(const std::string& option, const std::function<std::string()>& value)>;

// Reads [MODE]... [--quick] [--runs N] [--windows N] [--seconds S] and the benchmark's own
// options; no mode means all. Throws, with the usage, on anything else.
ProgramOptions parseProgramOptions(int argc, char** argv, const std::set<std::string>& modes,
                                   const std::string& usage, const MoreOptions& more = {});

// A benchmark's main: the options that parse reads, then each chosen mode in the order listed.
// Ends with 0 when every mode met its bar, 1 when one did not, 2 on a bad command line or when
// the benchmark could not run (the reason on stderr).
template <typename Options>
int runBench(const char* name, const char* binary, const std::function<Options()>& parse,
             const std::vector<std::pair<std::string, int (*)(const Options&)>>& modes)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        const Options o = parse();
        std::printf("%s: %s, %ld CPUs online\n", name, binary, sysconf(_SC_NPROCESSORS_ONLN));
        int result = 0;
        for (const auto& [mode, run] : modes) {
            if (o.modes.count(mode))
                result |= run(o);
        }
        return result;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
        return 2;
    }
}

} // namespace bench
