#!/usr/bin/python3
"""The program as a screen reader uses it, through the real AT-SPI bus: sign in, open the
catalogue, start a lesson and close it, every control found by its role and its name, every
press made through the control's own action, and the reader's focus followed.

Usage (inside a D-Bus session with a display): screen_reader.py PROGRAM
The program's environment (configuration, folders) is inherited; it is started here with
accessibility on and ended here.
"""
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

EMAIL = "demo@quorvel.test"
PASSWORD = "demo1234"
# A single-line entry, as the bridge names it.
ENTRY = (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT)
focus_events = []


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def pump(seconds):
    """Lets the bus deliver for a while (events, the program's answers)."""
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def wait_for(what, find, timeout=30):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            found = find()
        except GLib.Error:
            found = None
        if found:
            return found
        pump(0.2)
    fail("not found: " + what)


def program_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def nodes(root):
    """Every node under root that is showing, depth first, as a reader walks it."""
    stack = [root]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        yield node
        try:
            count = node.childCount
        except GLib.Error:
            continue
        for i in reversed(range(count)):
            stack.append(node.getChildAtIndex(i))


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(root, role, name, description=None):
    roles = role if isinstance(role, tuple) else (role,)
    for node in nodes(root):
        try:
            if node.getRole() in roles and node.name == name and showing(node) and (
                    description is None or node.description == description):
                return node
        except GLib.Error:
            continue
    return None


def find_all(root, role, name):
    return [n for n in nodes(root) if n.getRole() == role and n.name == name and showing(n)]


def act(node, action):
    """Does the node's action named `action` (Press, Toggle, SetFocus), as a reader does."""
    iface = node.queryAction()
    for i in range(iface.nActions):
        if iface.getName(i) == action:
            iface.doAction(i)
            return
    fail("%r has no action %s" % (node.name, action))


def type_text(text):
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)
    pump(0.5)


def press_key(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
    pump(0.5)


def focused(node):
    return node.getState().contains(pyatspi.STATE_FOCUSED)


def on_focus(event):
    if event.detail1:
        focus_events.append((event.source.getRole(), event.source.name))


def expect_focus_event(role, name, timeout=10):
    wait_for("a focus event for %s %r" % (pyatspi.Role(role), name),
             lambda: (role, name) in focus_events, timeout)


def main():
    program = sys.argv[1]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    proc = subprocess.Popen([program], env=env)
    try:
        pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
        app = wait_for("the program on the bus", lambda: program_app(proc.pid), 60)
        frame = wait_for("the window", lambda: find(app, pyatspi.ROLE_FRAME, "كورفيل"))

        # The sign-in screen: its title as text, the two entries by their labels.
        wait_for("the sign-in title",
                 lambda: find(frame, pyatspi.ROLE_LABEL, "منصة كورفيل التعليمية"))
        email = wait_for("the e-mail entry",
                         lambda: find(frame, ENTRY, "البريد الإلكتروني"))
        password = wait_for("the password entry",
                            lambda: find(frame, pyatspi.ROLE_PASSWORD_TEXT, "كلمة المرور"))
        act(email, "SetFocus")
        expect_focus_event(email.getRole(), "البريد الإلكتروني")
        type_text(EMAIL)
        wait_for("the typed e-mail", lambda: email.queryText().getText(0, -1) == EMAIL)
        # Tab moves the reader on to the password entry.
        press_key(0xff09)
        expect_focus_event(pyatspi.ROLE_PASSWORD_TEXT, "كلمة المرور")
        if not focused(password):
            fail("the password entry is not focused after Tab")
        type_text(PASSWORD)
        masked = password.queryText().getText(0, -1)
        if PASSWORD in masked or len(masked) != len(PASSWORD):
            fail("the password entry publishes %r" % masked)
        act(find(frame, pyatspi.ROLE_PUSH_BUTTON, "تسجيل الدخول"), "Press")

        # The shell: the catalogue from the sidebar.
        courses = wait_for("the catalogue's sidebar entry",
                           lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, "الكورسات"), 60)
        act(courses, "Press")
        watch = wait_for("a lesson's watch button",
                         lambda: next(iter(find_all(frame, pyatspi.ROLE_PUSH_BUTTON, "مشاهدة")),
                                      None), 60)
        lesson = watch.description
        if not lesson:
            fail("the watch button does not say which lesson it opens")
        wait_for("the lesson's title as text", lambda: find(frame, pyatspi.ROLE_LABEL, lesson))
        buttons = find_all(frame, pyatspi.ROLE_PUSH_BUTTON, "مشاهدة")
        descriptions = [b.description for b in buttons]
        if len(set(descriptions)) != len(descriptions):
            fail("two watch buttons read the same: %r" % descriptions)
        act(find(frame, pyatspi.ROLE_PUSH_BUTTON, "مشاهدة", lesson), "Press")

        # The player, left with its close button.
        close = wait_for("the player's close button",
                         lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON,
                                      "إغلاق المشغل والعودة للبرنامج"), 60)
        act(close, "Press")
        wait_for("the player gone", lambda: find(
            frame, pyatspi.ROLE_PUSH_BUTTON, "إغلاق المشغل والعودة للبرنامج") is None, 30)
        wait_for("the catalogue back", lambda: find(
            frame, pyatspi.ROLE_PUSH_BUTTON, "مشاهدة", lesson))
        print("PASS: signed in, opened the catalogue, started %r and closed it" % lesson,
              flush=True)
    finally:
        proc.terminate()
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()


if __name__ == "__main__":
    main()
