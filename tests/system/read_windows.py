#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT
"""Reads the program's windows over AT-SPI as a screen reader does, and checks what it hears.

    read_windows.py PID WHAT

WHAT is the window to read: "minimized" or "main" (the main window iconified, which the
caller sees to, or shown),
"options" (the Options dialog) or "about" (the About box). The script waits (15 s at most)
until the program with this process id shows that window on the accessibility bus, prints
the window's tree, and exits 0 when every check holds, 1 with the failures otherwise.
"""

import sys
import time

import pyatspi

MAIN_CAPTION = "Tamble'95 0.5"
BANNER_PHRASE = "Dial-Up Connection Alarm for Microsoft Windows 95"
WAIT_SECONDS = 15

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def children(acc):
    return [acc.getChildAtIndex(i) for i in range(acc.childCount)]


def walk(acc):
    """Every object under acc, depth first, in the order a reader's flat review meets them."""
    yield acc
    for child in children(acc):
        yield from walk(child)


def relations(acc):
    """{relation type: [target, ...]} of the object."""
    found = {}
    for relation in acc.getRelationSet():
        targets = [relation.getTarget(i) for i in range(relation.getNTargets())]
        found.setdefault(relation.getRelationType(), []).extend(targets)
    return found


def describe(acc, depth=0):
    states = acc.getState()
    flags = [name for name, state in (("showing", pyatspi.STATE_SHOWING), ("focusable", pyatspi.STATE_FOCUSABLE))
             if states.contains(state)]
    rels = {pyatspi.relationToString(kind): [t.name for t in targets] for kind, targets in relations(acc).items()}
    line = f"{'  ' * depth}[{acc.getRoleName()}] {acc.name!r}"
    if acc.description:
        line += f" description={acc.description!r}"
    if rels:
        line += f" relations={rels}"
    if flags:
        line += " " + ",".join(flags)
    lines = [line]
    for child in children(acc):
        lines.extend(describe(child, depth + 1))
    return lines


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            # An application that left the bus while being asked.
            continue
    return None


def find_window(pid, role, name):
    """The program's top-level window of this role and name, once it is there."""
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        app = application(pid)
        for window in children(app) if app else []:
            if window.getRole() == role and window.name == name:
                return window
        time.sleep(0.05)
    return None


def check_main(window):
    app = window.getApplication()
    check(app.name == "Tamble", f"the application is named {app.name!r}")
    objects = list(walk(window))
    texts = [o for o in objects if o.getRole() == pyatspi.ROLE_LABEL]
    images = [o for o in objects if o.getRole() in (pyatspi.ROLE_IMAGE, pyatspi.ROLE_ICON)]
    check(len(texts) == 1, f"one text in the main window, not {[t.name for t in texts]}")
    check(len(images) == 1, f"one image in the main window, not {[i.name for i in images]}")
    if len(texts) == 1 and len(images) == 1:
        banner, logo = texts[0], images[0]
        check(objects.index(banner) < objects.index(logo), "the banner is read after the logo")
        check(banner.childCount == 0 and logo.childCount == 0, "the banner or the logo has parts of its own")
        read = f"{banner.name} {logo.name}"
        check(read == BANNER_PHRASE, f"the banner reads {read!r}, not {BANNER_PHRASE!r}")
        check(logo.description != "", "the logo has no description")
    # Only the banner is a text: the letters it is drawn with are not read one by one.
    check_controls_named(window)


def check_controls_named(window):
    for o in walk(window):
        role = o.getRole()
        if role in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY,
                    pyatspi.ROLE_LABEL, pyatspi.ROLE_IMAGE, pyatspi.ROLE_ICON):
            check(o.name.strip() != "", f"an unnamed {o.getRoleName()}")


def check_options(window):
    check_controls_named(window)
    objects = list(walk(window))
    fields = [o for o in objects if o.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)]
    labels = [o for o in objects if o.getRole() == pyatspi.ROLE_LABEL and o.name == "Dial-Up connect dialog title:"]
    check(len(fields) == 1, f"one text field, not {len(fields)}")
    check(len(labels) == 1, "no label 'Dial-Up connect dialog title:'")
    if len(fields) != 1 or len(labels) != 1:
        return
    field, label = fields[0], labels[0]
    check(field.name == label.name, f"the text field is named {field.name!r}, not from its label")
    labelled_by = relations(field).get(pyatspi.RELATION_LABELLED_BY, [])
    check(any(t.name == label.name for t in labelled_by), "the text field is not labelled by its label")
    label_for = relations(label).get(pyatspi.RELATION_LABEL_FOR, [])
    check(any(t.getRole() == field.getRole() for t in label_for), "the label does not say which field it labels")
    check(any(o.getRole() == pyatspi.ROLE_CHECK_BOX and o.name == "Close after connection established"
              for o in objects), "no check box 'Close after connection established'")


def check_about(window):
    check_controls_named(window)
    names = [o.name for o in walk(window) if o.getRole() == pyatspi.ROLE_LABEL]
    check("Tamble" in names, f"the product's name is not read: {names}")
    check(any(o.getRole() == pyatspi.ROLE_PUSH_BUTTON and o.name == "OK" for o in walk(window)), "no OK button")


def main():
    pid, what = int(sys.argv[1]), sys.argv[2]
    wanted = {
        # Qt names a minimized window by its icon text, a shown one by its title.
        "minimized": (pyatspi.ROLE_FRAME, MAIN_CAPTION, None),
        "main": (pyatspi.ROLE_FRAME, MAIN_CAPTION, check_main),
        "options": (pyatspi.ROLE_DIALOG, "Options", check_options),
        "about": (pyatspi.ROLE_DIALOG, "About", check_about),
    }[what]
    role, name, checks = wanted
    window = find_window(pid, role, name)
    if window is None:
        app = application(pid)
        print(f"no window {name!r} within {WAIT_SECONDS} s; the program's tree:")
        print("\n".join(describe(app)) if app else "  (not on the accessibility bus)")
        return 1
    print("\n".join(describe(window)))
    if checks:
        checks(window)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
