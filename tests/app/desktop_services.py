"""The desktop's side of the alerts, on the test's own session bus: a
notification server (org.freedesktop.Notifications) and a tray host's
StatusNotifierWatcher (org.kde.StatusNotifierWatcher). Each Notify and
CloseNotification call, each registered tray item and the item's properties after every change it signals
are appended to RECORD, one JSON object per line. Writes "ready" to RECORD
once both names are owned.

desktop_services.py RECORD"""
import json
import sys

from gi.repository import Gio, GLib

NOTIFICATIONS = """<node><interface name="org.freedesktop.Notifications">
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="Notify">
 <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
 <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
 <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
</method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<method name="GetServerInformation">
 <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
 <arg type="s" direction="out"/>
</method>
<signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface></node>"""

WATCHER = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
<signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
<signal name="StatusNotifierHostRegistered"/>
</interface></node>"""

ITEM = "org.kde.StatusNotifierItem"


class Services:
    def __init__(self, record):
        self.record_file = open(record, "a", encoding="utf-8")
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.items = []
        self.notifications = 0
        self.on_screen = set()
        self.owned = 0
        for xml, path, name in ((NOTIFICATIONS, "/org/freedesktop/Notifications", "org.freedesktop.Notifications"),
                                (WATCHER, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher")):
            info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
            self.bus.register_object(path, info, self.on_call, self.on_property, None)
            Gio.bus_own_name_on_connection(self.bus, name, Gio.BusNameOwnerFlags.NONE, self.on_owned, self.on_lost)

    def record(self, entry):
        self.record_file.write(json.dumps(entry, ensure_ascii=False) + "\n")
        self.record_file.flush()

    def on_owned(self, _conn, _name):
        self.owned += 1
        if self.owned == 2:
            self.record({"event": "ready"})

    def on_lost(self, _conn, name):
        self.record({"event": "lost", "name": name})

    def on_call(self, _conn, sender, _path, interface, method, params, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test server", "hostwatch tests", "1", "1.2")))
        elif method == "Notify":
            app, replaces, icon, summary, body, actions, _hints, timeout = params.unpack()
            hints = params.get_child_value(6)
            urgency = hints.lookup_value("urgency", None)
            entry = hints.lookup_value("desktop-entry", None)
            # As org.freedesktop.Notifications servers do: replacing a notice on
            # screen keeps its id; replacing one that is gone makes a new one.
            if replaces in self.on_screen:
                nid = replaces
            else:
                self.notifications += 1
                nid = self.notifications
            self.on_screen.add(nid)
            self.record({"event": "notify", "id": nid, "app": app, "replaces": replaces, "icon": icon, "summary": summary,
                         "body": body, "actions": actions, "timeout": timeout,
                         "urgency": urgency.unpack() if urgency else None,
                         "urgency_type": urgency.get_type_string() if urgency else None,
                         "desktop_entry": entry.unpack() if entry else None})
            invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "CloseNotification":
            nid = params.unpack()[0]
            self.record({"event": "close", "id": nid, "shown": nid in self.on_screen})
            self.on_screen.discard(nid)
            invocation.return_value(None)
        elif method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # The item names its bus name, or an object path on the caller's connection.
            name, path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            self.items.append(name)
            self.record({"event": "item", "service": name, "path": path, "interface": interface})
            invocation.return_value(None)
            for signal in ("NewIcon", "NewToolTip", "NewStatus", "NewTitle"):
                self.bus.signal_subscribe(sender, ITEM, signal, path, None, Gio.DBusSignalFlags.NONE,
                                          lambda *_a, n=name, p=path: self.read_item(n, p), None)
            self.bus.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                 "StatusNotifierItemRegistered", GLib.Variant("(s)", (name,)))
            self.read_item(name, path)
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_property(self, _conn, _sender, _path, _interface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def read_item(self, name, path):
        self.bus.call(name, path, "org.freedesktop.DBus.Properties", "GetAll", GLib.Variant("(s)", (ITEM,)),
                      None, Gio.DBusCallFlags.NONE, 5000, None, self.on_item_properties, name)

    def on_item_properties(self, bus, result, name):
        try:
            props = bus.call_finish(result).unpack()[0]
        except GLib.Error as e:
            self.record({"event": "tray-error", "service": name, "error": e.message})
            return
        _icon, _pixmaps, title, subtitle = props.get("ToolTip", ("", [], "", ""))
        self.record({"event": "tray", "service": name, "id": props.get("Id"), "status": props.get("Status"),
                     "tooltip": title + (("\n" + subtitle) if subtitle else ""),
                     "colour": colour_of(props.get("IconPixmap", []))})


def colour_of(pixmaps):
    """The colour of the largest pixmap (ARGB32, network byte order), leaving
    out clear and near-white pixels: grey, green, red, or what it is."""
    if not pixmaps:
        return "none"
    width, height, data = max(pixmaps, key=lambda p: p[0] * p[1])
    data = bytes(data)
    total, r_sum, g_sum, b_sum = 0, 0, 0, 0
    for i in range(0, min(len(data), width * height * 4), 4):
        a, r, g, b = data[i], data[i + 1], data[i + 2], data[i + 3]
        if a < 200 or min(r, g, b) > 200:
            continue
        total += 1
        r_sum, g_sum, b_sum = r_sum + r, g_sum + g, b_sum + b
    if total == 0:
        return "none"
    r, g, b = r_sum / total, g_sum / total, b_sum / total
    if max(r, g, b) - min(r, g, b) < 24:
        return "grey"
    if g > r + 40 and g > b + 20:
        return "green"
    if r > g + 40 and r > b + 40:
        return "red"
    return "rgb(%d,%d,%d)" % (r, g, b)


def main():
    Services(sys.argv[1])
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
