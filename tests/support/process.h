// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// A child process that the test started and stops again by its process id.
class Process {
public:
    // Starts argv[0] (searched on PATH) with the extra environment; output goes to logPath.
    Process(std::vector<std::string> argv, std::map<std::string, std::string> env = {},
            std::string logPath = "/dev/null");
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return m_pid; }
    bool running();
    // Sends the signal and waits up to timeout for the exit, then SIGKILL. Returns the wait status.
    int stop(int signal = 15, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Waits for the exit; nullopt if still running after timeout. Returns the wait status.
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// A child process driven over pipes: each command is one line on its standard input, answered by
// one line on its standard output. Ended with SIGTERM and reaped by its process id when this goes.
class PipedChild {
public:
    // Starts argv[0] (a path) with the extra environment; its standard error stays the test's.
    PipedChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
    ~PipedChild();
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    // Sends the line (nothing when it is empty) and returns the next line of the answer, without
    // its newline; throws std::runtime_error when the child ends or is silent for the timeout.
    std::string ask(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_toChild = -1;
    int m_fromChild = -1;
};

// Runs a command to its end and returns its standard output; exitCode receives the exit code.
std::string runCommand(const std::vector<std::string>& argv, int* exitCode = nullptr,
                       const std::map<std::string, std::string>& env = {});

// Polls until pred is true or the timeout has passed.
template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds timeout, std::chrono::milliseconds step = std::chrono::milliseconds(10));

// A fresh directory under /tmp, removed with everything in it when this goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

bool commandExists(const std::string& name);
// The running program's own executable, symbolic links resolved.
std::string selfExecutable();

// The whole file, or empty when it cannot be read; for logs and small files.
std::string readFile(const std::string& path);
// True when a server accepts connections on this Unix socket.
bool socketAccepts(const std::string& path);

} // namespace testsupport

#include "tests/support/process_impl.h"
