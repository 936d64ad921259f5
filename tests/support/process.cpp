// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "tests/support/process.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace {

// Last step in the forked child of Process, PipedChild and runCommand, once each has set up its
// descriptors. It never returns: either exec replaces the program, or the child ends with 127, as
// a shell does for a command it cannot find.
[[noreturn]] void execChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
{
    // These are added to the environment inherited from the test, replacing variables of the same
    // name; the parent's environment is untouched, since this runs in the child.
    for (const auto& [name, value] : env)
        ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

} // namespace

// Returns right after the fork, so a program that cannot be executed does not throw here: it shows
// later as an exit with code 127 through running(), wait() or stop().
Process::Process(std::vector<std::string> argv, std::map<std::string, std::string> env, std::string logPath)
{
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // Own process group, so a stop also reaches whatever the child starts.
        ::setpgid(0, 0);
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        // Standard output and error share this one descriptor, and appending keeps what an earlier
        // process wrote to the same log.
        int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        execChild(argv, env);
    }
    ::setpgid(m_pid, m_pid);
}

Process::~Process()
{
    // A stored status means the child is already reaped and its process id may belong to another
    // process, so no signal may be sent.
    if (!m_status)
        stop();
}

bool Process::running()
{
    // With no time to wait, this is a single look; it also reaps a child that has ended and stores
    // its status for wait() and stop().
    return !wait(std::chrono::milliseconds(0));
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout)
{
    // The kernel hands out a child's status only once, so later calls must get the stored one.
    if (m_status)
        return m_status;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_status = status;
            return m_status;
        }
        if (r < 0 && errno != EINTR) {
            m_status = 0;
            return m_status;
        }
        // Checked after waitpid, so that even a timeout of 0 looks once.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The negative process id addresses the whole group that the constructor made. The result is a raw
// wait status, not an exit code: a child killed by SIGTERM gives 15, one that exits with 1 gives
// 256.
int Process::stop(int signal, std::chrono::milliseconds timeout)
{
    if (m_status)
        return *m_status;
    ::kill(-m_pid, signal);
    ::kill(m_pid, signal);
    if (auto s = wait(timeout)) {
        // What the child started may outlive it where it blocks the signal (a compositor's helper
        // that inherited its blocked SIGTERM): nothing of the group is left behind.
        ::kill(-m_pid, SIGKILL);
        return *s;
    }
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    return wait(std::chrono::seconds(5)).value_or(-1);
}

PipedChild::PipedChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
{
    int in[2];
    int out[2];
    // Close-on-exec keeps the original pipe ends out of the program; the copies that dup2 makes on
    // 0 and 1 stay open. A child that held its own write end would never see its input end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        ::setpgid(0, 0);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        execChild(argv, env);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_toChild = in[1];
    m_fromChild = out[0];
}

// Closing the pipes gives the child the end of its input before SIGTERM; the wait after that has
// no time limit.
PipedChild::~PipedChild()
{
    ::close(m_toChild);
    ::close(m_fromChild);
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string PipedChild::ask(const std::string& line, std::chrono::milliseconds timeout)
{
    if (!line.empty()) {
        const std::string text = line + "\n";
        if (::write(m_toChild, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("the child went away before \"" + line + "\"");
    }
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (answer.empty() || answer.back() != '\n') {
        // One deadline covers the whole answer, so a child that trickles bytes cannot extend it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{m_fromChild, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            throw std::runtime_error("the child did not answer \"" + line + "\"");
        char c;
        // Read byte by byte so that nothing after the newline is taken: a further line stays in
        // the pipe for the next ask().
        if (::read(m_fromChild, &c, 1) != 1)
            throw std::runtime_error("the child ended at \"" + line + "\"");
        answer += c;
    }
    answer.pop_back();
    return answer;
}

std::string runCommand(const std::vector<std::string>& argv, int* exitCode,
                       const std::map<std::string, std::string>& env)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], 1);
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        execChild(argv, env);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    // Output is drained before waitpid, because a child that fills the pipe would block and never
    // exit. The end comes only when every holder of the write end has closed it.
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Follows the shell's convention: exit code 3 gives 3, death by SIGKILL gives 128 + 9 = 137.
    if (exitCode)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return out;
}

TempDir::TempDir()
{
    char tmpl[] = "/tmp/tamble-test-XXXXXX";
    if (!::mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir()
{
    // With an error code, remove_all reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool socketAccepts(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // A socket file without a listener refuses the connection, so this tells a live server from a
    // leftover file.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string selfExecutable()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        throw std::runtime_error("cannot read /proc/self/exe");
    // readlink writes no terminating null, so the length has to come from n.
    return std::string(path, static_cast<std::size_t>(n));
}

bool commandExists(const std::string& name)
{
    int code = 0;
    runCommand({"sh", "-c", "command -v " + name}, &code);
    return code == 0;
}

} // namespace testsupport
