// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "tests/platform/window_list_chosen.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace listcases {
namespace {

// Sets or clears a variable of this process for as long as it lives, and puts it back after.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value)
        : m_name(name)
    {
        // Copied into a string before the change below, since setenv or unsetenv may invalidate
        // the pointer getenv returned.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        // An empty optional means the variable was unset before, which differs from set to an
        // empty string, so it is removed again.
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

std::optional<std::string> valueIn(const std::map<std::string, std::string>& env, const char* name)
{
    const auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
}

} // namespace

std::unique_ptr<platform::WindowList> openChosenList(const testsupport::Compositor& compositor,
                                                     app::WindowSourceKind kind, const std::string& expectedSource)
{
    // The session as the program would find it in this desktop.
    const auto env = compositor.clientEnv();
    const ScopedVariable wayland("WAYLAND_DISPLAY", compositor.waylandSocket());
    // A variable the compositor's environment lacks is cleared, so the value of the session
    // running the tests cannot sway the choice.
    const ScopedVariable desktop("XDG_CURRENT_DESKTOP", valueIn(env, "XDG_CURRENT_DESKTOP"));
    const ScopedVariable display("DISPLAY", valueIn(env, "DISPLAY"));
    app::WindowSource source = app::openWindowSource(kind);
    if (source.name != expectedSource)
        throw std::runtime_error("the program chose the " + source.name + " source, not " + expectedSource + ": " +
                                 source.notice);
    return std::move(source.list);
}

} // namespace listcases
