"""Monitoring through the running program, as an operator and a desktop meet
it: the hosts are typed into the address list and 循环监控 clicked; between
checks nft silences 127.0.0.2 and 127.0.0.3 so that 127.0.0.3 goes down,
127.0.0.2 goes down as 127.0.0.3 comes back, then 127.0.0.2 comes back. The
desktop's notification server (desktop_services.py) must have seen one
critical outage notice, replaced in place (replaces_id) when the set of hosts
down changed and closed (CloseNotification) when the last came back, and a
recovery notice for each; the event log must hold the two outages and
recoveries, and the tray item must have gone grey, green, red, green and
grey, with its tooltip telling the state. Activating the tray item
brings the minimized window back.

alerts_window.py WINDOW_ID RECORD EVENT_LOG SCREENSHOT_DIR"""
import json
import re
import subprocess
import sys
import time

from gi.repository import Gio, GLib
from Xlib import display

BUTTON3_CENTRE = (292, 338)  # 按钮3 "循环监控" in the client area
BUTTON5_CENTRE = (373, 338)  # 按钮5 "停止监控"
SILENT = "1000 毫秒内无回应"


SHOTS = "."


def fail(message):
    subprocess.run(["import", "-window", "root", f"{SHOTS}/alerts_failure.png"], check=False)
    raise SystemExit(f"FAIL: {message} (screenshot: {SHOTS}/alerts_failure.png)")


class Window:
    def __init__(self, wid):
        self.wid = wid
        self.d = display.Display()
        self.win = self.d.create_resource_object("window", wid)
        self.name = self.d.intern_atom("_NET_WM_NAME")
        self.utf8 = self.d.intern_atom("UTF8_STRING")

    def title(self):
        prop = self.win.get_full_property(self.name, self.utf8, sizehint=4096)  # in one request: the caption changes with every check
        return prop.value.decode() if prop else ""

    def click(self, at):
        subprocess.run(["xdotool", "mousemove", "--window", str(self.wid), *map(str, at), "click", "1"], check=True)

    def viewable(self):
        out = subprocess.run(["xwininfo", "-id", str(self.wid)], capture_output=True, text=True).stdout
        return "IsViewable" in out


def check_time(caption):
    found = re.search(r"\d\d:\d\d:\d\d", caption)
    return found.group(0) if found else None


def wait(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    fail(f"{what} did not happen within {seconds} s")


class Record:
    def __init__(self, path):
        self.path = path

    def entries(self, kind):
        with open(self.path, encoding="utf-8") as f:
            return [e for e in map(json.loads, f) if e["event"] == kind]

    def tray(self):
        trays = self.entries("tray")
        return trays[-1] if trays else None


def nft(command):
    subprocess.run(["nft", command], check=True)


def main():
    global SHOTS
    wid, record, log_path, shots = int(sys.argv[1], 0), Record(sys.argv[2]), sys.argv[3], sys.argv[4]
    SHOTS = shots
    w = Window(wid)

    items = wait(lambda: record.entries("item"), 10, "the tray item's registration with the watcher")
    if len(items) != 1:
        fail(f"{len(items)} tray items registered, not one")
    tray = wait(record.tray, 10, "reading the tray item's properties")
    print(f"tray item {items[0]['service']}: {tray}")
    if tray["colour"] != "grey" or not tray["tooltip"].startswith("hostwatch：未在监控"):
        fail(f"the idle tray item is {tray}")

    nft("add table inet hw_alerts")
    nft("add set inet hw_alerts silent { type ipv4_addr; }")
    nft("add chain inet hw_alerts input { type filter hook input priority 0; }")
    nft("add rule inet hw_alerts input ip daddr @silent icmp type echo-request drop")

    # The list is typed into 编辑框1, which has the focus at start.
    subprocess.run(["xdotool", "windowactivate", "--sync", str(wid)], check=False)
    for i, host in enumerate(["127.0.0.1", "127.0.0.2", "127.0.0.3"]):
        if i > 0:
            subprocess.run(["xdotool", "key", "Return"], check=True)
        subprocess.run(["xdotool", "type", "--delay", "20", host], check=True)
    time.sleep(0.3)  # the last keys reach the box before the click
    w.click(BUTTON3_CENTRE)
    wait(lambda: "循环监控中" in w.title(), 5, "monitoring to start")
    wait(lambda: (record.tray() or {}).get("colour") == "green", 5, "the tray item turning green")

    # silence[i]: the hosts silent during check i + 1. 127.0.0.2 misses one
    # check (nothing), later two.
    silence = [[], ["127.0.0.2", "127.0.0.3"], ["127.0.0.3"], ["127.0.0.2", "127.0.0.3"], ["127.0.0.2"], [], []]
    expect_faults = [0, 2, 1, 2, 1, 0, 0]
    expect_notices = [0, 0, 1, 1, 3, 4, 4]
    expect_closes = [0, 0, 0, 0, 0, 1, 1]
    expect_colour = ["green", "green", "red", "red", "red", "green", "green"]
    current = set()
    last = None
    for i, hosts in enumerate(silence):
        for h in current - set(hosts):
            nft(f"delete element inet hw_alerts silent {{ {h} }}")
        for h in set(hosts) - current:
            nft(f"add element inet hw_alerts silent {{ {h} }}")
        current = set(hosts)
        # Applied between two checks: the next tick is at least 3 s away.
        caption = wait(lambda: (lambda t: t if check_time(t) and check_time(t) != last else None)(w.title()), 10,
                       f"check {i + 1}")
        last = check_time(caption)
        faults = "无故障" if expect_faults[i] == 0 else f"{expect_faults[i]} 台故障"
        if faults not in caption:
            fail(f"check {i + 1}: the caption reads {caption!r}, not {faults}")
        want = expect_colour[i]
        tray = wait(lambda: (lambda t: t if t and t["colour"] == want and last in t["tooltip"] else None)(record.tray()),
                    5, f"the tray item after check {i + 1} ({want}, last check {last})")
        # A notice travels on its own (the server's capabilities first): waited for.
        if expect_notices[i]:
            wait(lambda: len(record.entries("notify")) >= expect_notices[i], 3, f"notification {expect_notices[i]}")
        if expect_closes[i]:
            wait(lambda: len(record.entries("close")) >= expect_closes[i], 3, f"close {expect_closes[i]}")
        notices = record.entries("notify")
        closes = record.entries("close")
        print(f"check {i + 1} at {last}: silent {sorted(hosts)}; caption {caption!r}; "
              f"tray {tray['colour']} {tray['tooltip']!r}; {len(notices)} notices, {len(closes)} closed")
        if len(notices) != expect_notices[i] or len(closes) != expect_closes[i]:
            fail(f"after check {i + 1}: {len(notices)} notifications and {len(closes)} closes, not "
                 f"{expect_notices[i]} and {expect_closes[i]}: {notices} {closes}")
        if i == 2:
            if not tray["tooltip"].endswith("1 台主机故障"):
                fail(f"the tray's tooltip does not count the host down: {tray['tooltip']!r}")
            subprocess.run(["import", "-window", "root", f"{shots}/alerts_down.png"], check=True)

    notices = record.entries("notify")
    first, replacement, back3, back2 = notices
    common = {"app": "hostwatch", "icon": "org.hostwatch.HostWatch", "actions": [], "timeout": -1,
              "urgency_type": "y", "desktop_entry": "org.hostwatch.HostWatch"}
    for notice, summary, urgency, replaces in ((first, "1 台主机故障", 2, 0), (replacement, "1 台主机故障", 2, first["id"]),
                                               (back3, "主机恢复", 1, 0), (back2, "主机恢复", 1, 0)):
        for key, value in {**common, "summary": summary, "urgency": urgency, "replaces": replaces}.items():
            if notice[key] != value:
                fail(f"notification {summary}: {key} is {notice[key]!r}, not {value!r}")
    if first["body"] != f"127.0.0.3：{SILENT}" or replacement["body"] != f"127.0.0.2：{SILENT}":
        fail(f"the outage's bodies are {first['body']!r} and {replacement['body']!r}")
    if replacement["id"] != first["id"]:
        fail("the replaced outage notice is not the one on screen")
    close = record.entries("close")[0]
    if close["id"] != first["id"] or not close["shown"]:
        fail(f"the close {close} is not that of the outage notice {first['id']}")
    seconds = {}
    for notice, host in ((back3, "127.0.0.3"), (back2, "127.0.0.2")):
        found = re.fullmatch(host.replace(".", r"\.") + r"：故障持续 (\d+) 秒", notice["body"])
        if not found:
            fail(f"the recovery's body is {notice['body']!r}")
        seconds[host] = int(found.group(1))

    # The event log: the two outages and recoveries, in the order of the checks and the list.
    with open(log_path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines[-1] != "" or len(lines) != 5:
        fail(f"the event log holds {lines!r}")
    stamp = r"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"
    want = [f"\tdown\t127\\.0\\.0\\.3\t{SILENT}", f"\tdown\t127\\.0\\.0\\.2\t{SILENT}",
            f"\tup\t127\\.0\\.0\\.3\t{seconds['127.0.0.3']}", f"\tup\t127\\.0\\.0\\.2\t{seconds['127.0.0.2']}"]
    for line, pattern in zip(lines, want):
        if not re.fullmatch(stamp + pattern, line):
            fail(f"the event log's lines are {lines[:4]!r}")
    # Each down from the first of its silent checks, back two or three checks later.
    for host, low in (("127.0.0.3", 9), ("127.0.0.2", 6)):
        if not low <= seconds[host] <= 30:
            fail(f"the outage of {host} lasted {seconds[host]} s")
    print("event log:\n" + "\n".join(lines[:4]))

    # Activating the tray item brings the minimized window back.
    subprocess.run(["xdotool", "windowminimize", "--sync", str(wid)], check=True)
    wait(lambda: not w.viewable(), 5, "the window minimizing")
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.call_sync(items[0]["service"], items[0]["path"], "org.kde.StatusNotifierItem", "Activate",
                  GLib.Variant("(ii)", (0, 0)), None, Gio.DBusCallFlags.NONE, 5000, None)
    wait(w.viewable, 5, "the window coming back when the tray item is activated")
    print("activating the tray item showed the window")

    subprocess.run(["xdotool", "windowactivate", "--sync", str(wid)], check=False)
    w.click(BUTTON5_CENTRE)
    wait(lambda: "循环监控中" not in w.title(), 10, "monitoring to stop")
    wait(lambda: (lambda t: t if t and t["colour"] == "grey" and "未在监控" in t["tooltip"] else None)(record.tray()),
         5, "the tray item turning grey")
    if len(record.entries("notify")) != 4 or len(record.entries("close")) != 1:
        fail("notifications after monitoring stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
