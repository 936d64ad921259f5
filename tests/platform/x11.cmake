# Tests of the X11 window list against real Xvfb servers.
