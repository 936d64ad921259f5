#include "tests/system/program_checks.h"

#include "tests/support/process.h"
#include "tests/support/services.h"

#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace systemtest {

int exitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string describe(int status)
{
    if (WIFSIGNALED(status))
        return std::string("killed by signal ") + std::to_string(WTERMSIG(status)) +
               (WCOREDUMP(status) ? " (core dumped)" : "");
    return "exit code " + std::to_string(WEXITSTATUS(status));
}

std::vector<std::string> unexpectedLines(const std::string& log, const std::vector<std::regex>& allowed)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        bool ok = line.empty();
        for (const auto& pattern : allowed)
            ok = ok || std::regex_search(line, pattern);
        if (!ok)
            lines.push_back(line);
    }
    return lines;
}

long vmRssKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

std::string makeTone(const std::string& folder, double seconds)
{
    const std::string path = folder + "/tone.wav";
    testsupport::runCommand({"sox", "-n", "-r", "44100", "-c", "2", path, "synth", std::to_string(seconds), "sine",
                             "660", "vol", "0.5"});
    return path;
}

double loudnessAfterFirstTone(const std::string& recording)
{
    const double first = testsupport::firstSoundAt(recording);
    if (first < 0)
        return -1;
    const std::string rest = recording + ".rest.wav";
    testsupport::runCommand({"sox", recording, rest, "trim", std::to_string(first + 0.7)});
    return testsupport::measureSound(rest).maxAmplitude;
}

} // namespace systemtest
