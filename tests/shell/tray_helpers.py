"""Talking to the program's tray item over the test's private session bus, the
way a panel (StatusNotifierHost) would: find the item the watcher knows,
read its properties, click it, fetch its dbusmenu layout and send menu events.
"""

import os
import subprocess

import dbus

from harness import wait_for

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
ITEM_PATH = "/StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"


def connect(desktop):
    return dbus.bus.BusConnection(desktop.bus_address)


def start_logging_watcher(desktop, log_path):
    """The mock watcher with its event log kept in `log_path` (one line per
    registration, see mock_watcher.py). Stopped with the desktop."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mock_watcher.py")
    log = open(log_path, "w")
    p = subprocess.Popen(["/usr/bin/python3", script], env=desktop.env, stdout=log, stderr=subprocess.STDOUT)
    log.close()
    desktop.procs.append(p)
    wait_for(lambda: "ready" in read_lines(log_path), what="watcher ready")
    return p


def stop_process(p):
    p.terminate()
    p.wait(10)


def read_lines(path):
    with open(path) as f:
        return f.read().splitlines()


def registrations(log_path):
    """Services registered with the watcher, in order, repeats included."""
    return [line.split()[1] for line in read_lines(log_path) if line.startswith("item ")]


def registered_items(conn):
    try:
        watcher = conn.get_object(WATCHER, WATCHER_PATH)
        items = watcher.Get(WATCHER, "RegisteredStatusNotifierItems", dbus_interface=dbus.PROPERTIES_IFACE)
    except dbus.DBusException:
        return []
    return [str(s) for s in items]


def find_item(conn, timeout=30):
    """The one registered item's bus name (with an object path when the item
    registered itself by path)."""
    return wait_for(lambda: (registered_items(conn) or [None])[0], timeout=timeout, what="tray item registered")


def _split(service):
    if "/" in service:
        name, path = service.split("/", 1)
        return name, "/" + path
    return service, ITEM_PATH


def item_properties(conn, service):
    name, path = _split(service)
    obj = conn.get_object(name, path)
    return obj.GetAll(ITEM_IFACE, dbus_interface=dbus.PROPERTIES_IFACE)


def tooltip_title(conn, service):
    return str(item_properties(conn, service)["ToolTip"][2])


def activate(conn, service, x=0, y=0):
    name, path = _split(service)
    conn.get_object(name, path).Activate(dbus.Int32(x), dbus.Int32(y), dbus_interface=ITEM_IFACE)


def call_item(conn, service, method, *args):
    name, path = _split(service)
    getattr(conn.get_object(name, path), method)(*args, dbus_interface=ITEM_IFACE)


def _plain(v):
    if isinstance(v, (dbus.Boolean,)):
        return bool(v)
    if isinstance(v, (dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64, dbus.Byte)):
        return int(v)
    if isinstance(v, (dbus.String, dbus.ObjectPath)):
        return str(v)
    return v


def menu_layout(conn, service):
    """The top level of the menu: [(dbusmenu id, {property: value})], in order."""
    name, _ = _split(service)
    menu_path = str(item_properties(conn, service)["Menu"])
    menu = conn.get_object(name, menu_path)
    _rev, (_root, _props, children) = menu.GetLayout(dbus.Int32(0), dbus.Int32(-1), dbus.Array([], signature="s"),
                                                    dbus_interface=MENU_IFACE)
    return [(int(c[0]), {str(k): _plain(v) for k, v in c[1].items()}) for c in children]


def menu_entry(conn, service, label):
    for item_id, props in menu_layout(conn, service):
        if props.get("label") == label:
            return item_id, props
    raise KeyError(label)


def menu_event(conn, service, item_id, event="clicked"):
    name, _ = _split(service)
    menu_path = str(item_properties(conn, service)["Menu"])
    conn.get_object(name, menu_path).Event(dbus.Int32(item_id), event, dbus.Int32(0, variant_level=1),
                                          dbus.UInt32(0), dbus_interface=MENU_IFACE)


def click_label(conn, service, label):
    menu_event(conn, service, menu_entry(conn, service, label)[0])
