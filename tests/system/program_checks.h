// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <functional>
#include <regex>
#include <string>
#include <sys/types.h>
#include <vector>

// What the tests of the real program ask of it while it runs and once it has ended.
namespace systemtest {

int exitCode(int status);
// "exit code N" or "killed by signal N", for messages.
std::string describe(int status);
// Lines the program printed that are not in the allowed list.
std::vector<std::string> unexpectedLines(const std::string& log, const std::vector<std::regex>& allowed = {});
// The line that says the configured sound cannot be played and the default one plays instead,
// as it does with the default settings, whose sound file is missing here.
std::regex unplayableSoundLine();
// The line that says the desktop does not minimize the main window and has no tray to keep it in
// instead, as sway says without a panel's tray.
std::regex noTrayLine();
long vmRssKb(pid_t pid);
// The process's own memory (heap, stacks, written data), which no other process shares:
// Private_Dirty of /proc/PID/smaps_rollup, in KiB.
long privateDirtyKb(pid_t pid);
// The OpenGL implementation's libraries and Qt's GL integration plugins mapped into the
// process: Mesa's GLX and EGL vendor libraries, its DRI drivers, libglapi, LLVM. Not the
// small libglvnd dispatchers (libGLX.so.0, libEGL.so.1, libOpenGL.so.0, libGLdispatch.so.0)
// that Qt's GUI library is linked against and that load no implementation by themselves.
std::vector<std::string> glLibrariesMapped(pid_t pid);
// A 660 Hz tone of this length, as tone.wav in the folder; returns its path.
std::string makeTone(const std::string& folder, double seconds);
// How many times a tone of this length was heard in a recording: what its loud samples add up
// to, in tones (at least one when anything was heard). Counted by time, not by where the sound
// lies: a player stalled in the middle of the tone, as on a loaded machine, leaves a gap in it
// and plays the rest later, and that is still one alarm.
int tonesHeard(const std::string& recording, double toneSeconds);

class DesktopSession;
// On a Wayland desktop with AutoClose=0: a matching XWayland window and then a matching native
// one leave the program open, and only the first is announced. logs gives what a failure
// shows (the program's log unless the desktop has more to say).
void checkStaysOpenAndSoundsOnceForXWaylandThenNative(DesktopSession& session, int mainWindowMilliseconds = 10000,
                                                      const std::function<std::string()>& logs = {});
// A window of the test's own has the focus when the program starts, with a stand-in tray on the
// session bus: the desktop shows the main window minimized (minimized(window) says so of its X11
// window), the focus stays where it was, no tray item is registered, and the program then finds a
// connection window and ends after one alarm.
void checkStartsMinimizedWithTheFocusKept(DesktopSession& session, const std::function<bool(unsigned long)>& minimized,
                                          const std::function<std::string()>& logs = {});
// The compositor stopped under the watching program: it ends with exit code 1 and one line about
// the compositor, not Qt's about the X connection that went with it.
void checkCompositorLossEndsTheProgram(DesktopSession& session);

} // namespace systemtest
