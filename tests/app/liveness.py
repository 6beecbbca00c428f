"""The running program stays alive while it waits on the network, and
unattended monitoring goes on behind the mail failure box. Drives the program
through the accessibility interface and the X server, as a desktop would:

1. A single check over silent hosts (about 1 s): the window answers the
   desktop's liveness ping (_NET_WM_PING) within the bound meanwhile, and a
   click on 循环监控 made during the check is handled after it, not inside it.
2. Monitoring with mail on, the server's port dropping every SYN: while the
   mail hangs in its connect, pings are answered, ticks go on sweeping and
   the caption says the mail is on its way; then the box
   "连接发信服务器失败" opens with its button 确定, ticks go on sweeping
   behind it, and no second box opens.
3. Once the box is dismissed the next tick tries the mail again.
4. A test mail whose connect hangs: pings are answered meanwhile.
5. Another test mail whose connect hangs, left on its way: the caller then
   closes the window, which must end the program at once.

liveness.py WINDOW_ID SILENT_HOST SCREENSHOT_DIR"""
import re
import select
import subprocess
import sys
import time

import pyatspi
from Xlib import X, display, protocol

from atspi_dump import find_app
from atspi_single_check import find

PING_BOUND_S = 0.5
BUTTON3_CENTRE = (292, 338)  # 按钮3 "循环监控" in the client area


class Desktop:
    """The desktop's side of the liveness ping, and the window's caption."""

    def __init__(self, window_id):
        self.d = display.Display()
        self.root = self.d.screen().root
        # The echo goes to the root window for structure-notify listeners
        # (and for the window manager, which holds substructure-redirect).
        self.root.change_attributes(event_mask=X.StructureNotifyMask)
        self.wid = window_id
        self.win = self.d.create_resource_object("window", window_id)
        self.protocols = self.d.intern_atom("WM_PROTOCOLS")
        self.ping_atom = self.d.intern_atom("_NET_WM_PING")
        self.name_atom = self.d.intern_atom("_NET_WM_NAME")
        self.utf8 = self.d.intern_atom("UTF8_STRING")
        self.serial = 1000

    def ping(self, bound=2.0):
        """Sends one ping; returns the seconds until its echo on the root window, or None."""
        self.serial += 1
        stamp = self.serial
        event = protocol.event.ClientMessage(window=self.win, client_type=self.protocols,
                                             data=(32, [self.ping_atom, stamp, self.wid, 0, 0]))
        sent = time.monotonic()
        self.win.send_event(event, event_mask=0)
        self.d.flush()
        while time.monotonic() - sent < bound:
            while self.d.pending_events():
                e = self.d.next_event()
                if (e.type == X.ClientMessage and e.window.id == self.root.id
                        and e.data[1][0] == self.ping_atom and e.data[1][1] == stamp):
                    return time.monotonic() - sent
            select.select([self.d.fileno()], [], [], 0.02)
        return None

    def pings(self, seconds, label):
        """Pings every 100 ms for the given time; fails on a late or missing echo."""
        worst, count = 0.0, 0
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            took = self.ping()
            if took is None or took > PING_BOUND_S:
                raise SystemExit(f"{label}: the ping was answered after {took} s (bound {PING_BOUND_S} s)")
            worst, count = max(worst, took), count + 1
            time.sleep(0.1)
        print(f"{label}: {count} pings answered, slowest after {worst * 1000:.0f} ms")

    def title(self):
        # In one request: read in pieces, a title that changes between them
        # (the caption changes with every check) comes back as two halves
        # that need not meet at a character's boundary.
        prop = self.win.get_full_property(self.name_atom, self.utf8, sizehint=4096)
        return prop.value.decode() if prop else ""

    def wait_title(self, test, seconds, what):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            t = self.title()
            if test(t):
                return t
            time.sleep(0.05)
        raise SystemExit(f"the caption never showed {what}; it reads {self.title()!r}")


def press(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for wanted in ("Press", "Toggle"):
        if wanted in names:
            action.doAction(names.index(wanted))
            return
    action.doAction(0)


def press_and_release(node):
    """Presses a button over the accessibility interface, which is an animated
    click: returns once the button is up again, when its handler has begun."""
    press(node)
    deadline = time.monotonic() + 3
    while node.getState().contains(pyatspi.STATE_PRESSED):
        if time.monotonic() > deadline:
            raise SystemExit(f"{node.name} stayed pressed")
        time.sleep(0.01)


def check_time(caption):
    """The time of the last check in a caption, or None."""
    found = re.search(r"\d\d:\d\d:\d\d", caption)
    return found.group(0) if found else None


def boxes():
    """Visible message boxes: X windows captioned 信息：."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^信息：$"],
                         capture_output=True, text=True).stdout.split()
    return out


def shot(folder, name):
    subprocess.run(["import", "-window", "root", f"{folder}/{name}"], check=True)
    print(f"screenshot: {folder}/{name}")


def nft(rules):
    subprocess.run(["nft", "-f", "-"], input=rules, text=True, check=True)


def main():
    wid, silent, shots = int(sys.argv[1], 0), sys.argv[2], sys.argv[3]
    desk = Desktop(wid)
    app = find_app("hostwatch", time.time() + 15)
    if app is None:
        raise SystemExit("no accessible application named hostwatch")
    box1 = find(app, "text", "地址列表")

    # 1. A single check over five silent entries, about a second.
    box6 = find(app, "text", "故障IP列表").queryText()
    box1.queryEditableText().setTextContents("\n".join([silent] * 5))
    before = desk.title()
    list_before = box6.getText(0, -1)
    press_and_release(find(app, "push button", "单次检测"))
    subprocess.run(["xdotool", "mousemove", "--window", str(wid), *map(str, BUTTON3_CENTRE), "click", "1"],
                   check=True)
    desk.pings(0.5, "during the single check")
    during = desk.title()
    if during != before:
        raise SystemExit(f"the caption changed during the check ({during!r}): a handler ran inside it")
    # Read over the accessibility interface, which is answered meanwhile too.
    list_during = box6.getText(0, -1)
    if list_during != list_before:
        raise SystemExit(f"the fault list read {list_during!r} during the check, not the previous {list_before!r}")
    after = desk.wait_title(lambda t: "循环监控中" in t and "5 台故障" in t, 5,
                            "monitoring and the check's five faults")
    print(f"caption before {before!r}, during the check {during!r}, after {after!r}")
    shot(shots, "monitoring.png")

    # 2. Mail on; every SYN to the server's port is dropped, so the connect hangs.
    nft("table ip hw_liveness { chain input { type filter hook input priority 0; tcp dport 25 drop; }; }\n")
    find(app, "text", "服务器").queryEditableText().setTextContents("127.0.0.1")
    check_box = find(app, "check box", "启用邮件")
    # Checked right after a tick's sweep, so that the next tick is the first
    # to read it: its mail starts as soon as its sweep has changed the caption.
    seen = desk.wait_title(lambda t, last=desk.title(): t != last, 8, "a new check")
    press(check_box)
    deadline = time.monotonic() + 2
    while not check_box.getState().contains(pyatspi.STATE_CHECKED) and time.monotonic() < deadline:
        time.sleep(0.05)
    if not check_box.getState().contains(pyatspi.STATE_CHECKED):
        raise SystemExit("启用邮件 did not become checked")
    desk.wait_title(lambda t: t != seen, 8, "the check before the mail")
    started = time.monotonic()
    desk.pings(2.0, "during the hanging connect")
    if boxes():
        raise SystemExit("a box opened while the connect still hung")
    hanging = desk.title()
    if "邮件发送中" not in hanging:
        raise SystemExit(f"the caption does not say that the mail is on its way: {hanging!r}")
    # The mail runs beside the sweeps: a tick checks again while it hangs.
    last = check_time(hanging)
    swept = desk.wait_title(lambda t: check_time(t) != last, 6, "a check while the mail hangs")
    if boxes() or "邮件发送中" not in swept:
        raise SystemExit(f"the mail was no longer on its way when the tick came: {swept!r}")
    print(f"a tick swept {time.monotonic() - started:.1f} s into the hanging mail: {swept!r}")

    while not boxes() and time.monotonic() - started < 15:
        time.sleep(0.1)
    if len(boxes()) != 1:
        raise SystemExit(f"{len(boxes())} boxes open after the connect gave up, not one")
    dialog_ok = find(app, "push button", "确定")
    if dialog_ok is None:
        raise SystemExit("the box has no button 确定")
    print(f"the failure box opened {time.monotonic() - started:.1f} s after the mail began")
    time.sleep(0.3)  # for the picture alone: a box mapped a moment ago may not be painted yet
    shot(shots, "mail_failure_box.png")

    # Unattended: ticks go on behind the box, and no second box opens.
    seen = desk.title()
    for _ in range(2):
        seen = desk.wait_title(lambda t, last=seen: t != last, 9, "a check while the box is open")
    desk.pings(0.5, "with the box open")
    if len(boxes()) != 1:
        raise SystemExit(f"{len(boxes())} boxes open while monitoring went on, not one")
    print(f"two ticks swept behind the box; caption {seen!r}")

    # 3. Dismissed; the server now refuses at once, so the next tick's retry
    # shows the box again without a hang.
    nft("delete table ip hw_liveness\n")
    press(dialog_ok)
    deadline = time.monotonic() + 3
    while boxes() and time.monotonic() < deadline:
        time.sleep(0.05)
    if boxes():
        raise SystemExit("the box did not close on 确定")
    deadline = time.monotonic() + 9
    while not boxes() and time.monotonic() < deadline:
        time.sleep(0.1)
    if len(boxes()) != 1:
        raise SystemExit("the pending mail was not tried again after the box closed")
    print("the next tick tried the pending mail again")

    # Stop with the box still open: the clock runs out once more after stop,
    # and that last tick sweeps behind the box and holds the pending mail
    # back, so once the box is dismissed none can open any more.
    last = check_time(desk.title())
    press(find(app, "push button", "停止监控"))
    desk.wait_title(lambda t: "循环监控中" not in t and check_time(t) != last, 9,
                    "the last tick's check after stop")
    if len(boxes()) != 1:
        raise SystemExit(f"{len(boxes())} boxes open after the last tick, not the one left open")
    press(find(app, "push button", "确定"))
    deadline = time.monotonic() + 3
    while boxes() and time.monotonic() < deadline:
        time.sleep(0.05)
    if boxes():
        raise SystemExit("a box is still open after monitoring stopped")

    # 4. The test mail to a server that never answers the connect.
    nft("table ip hw_liveness { chain input { type filter hook input priority 0; tcp dport 25 drop; }; }\n")
    press_and_release(find(app, "push button", "发件测试"))
    started = time.monotonic()
    desk.pings(1.5, "during the test mail's hanging connect")
    while not boxes() and time.monotonic() - started < 15:
        time.sleep(0.1)
    if len(boxes()) != 1:
        raise SystemExit("the test mail's failure box did not open")
    print(f"the test mail's failure box opened {time.monotonic() - started:.1f} s after the click")
    nft("delete table ip hw_liveness\n")
    press(find(app, "push button", "确定"))
    deadline = time.monotonic() + 3
    while boxes() and time.monotonic() < deadline:
        time.sleep(0.05)
    if boxes():
        raise SystemExit("the test mail's box did not close on 确定")

    # 5. A test mail left hanging in its connect, for the caller to close the window on.
    nft("table ip hw_liveness { chain input { type filter hook input priority 0; tcp dport 25 drop; }; }\n")
    press_and_release(find(app, "push button", "发件测试"))
    desk.wait_title(lambda t: "邮件发送中" in t, 3, "the test mail on its way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
