"""Drives the running program through the accessibility interface alone, as
an assistive tool would: reads back what was typed on the keyboard into the
focused 编辑框1, types address lists into it, presses 单次检测, and reads the
fault list, its colour and its description back from 编辑框6.

atspi_single_check.py SILENT_HOST ANSWERING_HOST TYPED_TEXT"""
import sys
import time

import pyatspi

from atspi_dump import find_app


def find(node, role, name):
    try:
        if node.getRoleName() == role and node.name == name:
            return node
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return None
    for child in children:
        hit = find(child, role, name)
        if hit is not None:
            return hit
    return None


def check(app, hosts, want_text, want_colour):
    box1 = find(app, "text", "地址列表")
    box6 = find(app, "text", "故障IP列表")
    button = find(app, "push button", "单次检测")
    box1.queryEditableText().setTextContents("\n".join(hosts))
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    action.doAction(names.index("Press") if "Press" in names else 0)
    text = box6.queryText()
    deadline = time.time() + 10
    while time.time() < deadline:
        got = text.getText(0, -1)
        if got == want_text:
            break
        time.sleep(0.1)
    attributes = text.getAttributes(0)[0]
    print(f"{hosts} -> {got!r} [{attributes}]")
    if got != want_text:
        raise SystemExit(f"编辑框6 shows {got!r}, not {want_text!r}")
    if "fg-color:" + want_colour not in attributes:
        raise SystemExit(f"编辑框6 is not coloured {want_colour}: {attributes}")
    # While a screen reader listens, the list's description gives every
    # line with its reason; the all-clear has none.
    listed = want_text.split("\n") if want_colour == "255,0,0" else []
    deadline = time.time() + 5
    while True:
        description = box6.description or ""
        ok = all(line + "：1000 毫秒内无回应" in description for line in listed) and (listed or not description)
        if ok or time.time() > deadline:
            break
        time.sleep(0.1)
    print(f"  described: {description!r}")
    if not ok:
        raise SystemExit(f"编辑框6's description {description!r} does not give the reason of each line of {listed}")


def main():
    silent, answering, typed = sys.argv[1], sys.argv[2], sys.argv[3]
    app = find_app("hostwatch", time.time() + 15)
    if app is None:
        raise SystemExit("no accessible application named hostwatch")
    # The keys were sent to the X server; the program takes them in its own time.
    box1 = find(app, "text", "地址列表").queryText()
    deadline = time.time() + 5
    got = box1.getText(0, -1)
    while got != typed and time.time() < deadline:
        time.sleep(0.05)
        got = box1.getText(0, -1)
    if got != typed:
        raise SystemExit(f"keys typed at start reached 编辑框1 as {got!r}, not {typed!r}")
    check(app, [answering, silent, answering], silent, "255,0,0")
    check(app, [answering], "所有主机正常", "0,255,0")
    # Left on screen for the screenshot: a heading, a blank line, and a
    # silent host listed twice, once with its description, in red.
    check(app, ["# 机房", answering + " 本机", silent + " 打印机", "", answering, silent],
          "\n".join([silent + " 打印机", silent]), "255,0,0")
    return 0


if __name__ == "__main__":
    sys.exit(main())
