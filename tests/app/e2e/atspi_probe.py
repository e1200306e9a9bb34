#!/usr/bin/env python3
"""Reads and works one program's accessibility tree over AT-SPI, as a screen
reader does, for the end-to-end tests.

  atspi_probe.py tree PROGRAM
      One line per object of the program's windows, depth first, its fields
      apart by tabs: depth, role, name, description, number value (empty when
      it has none), states, actions (both comma-separated), the rows of a
      list's table (empty when it is none), extents on screen (x,y,w,h).
  atspi_probe.py do PROGRAM ACTION NAME [ROLE]
      Does the named action of the first object (of that role) of that name,
      or whose name begins so when NAME ends in "*"; "focus" grabs the
      focus, as a reader moving to it does.
  atspi_probe.py listen PROGRAM SECONDS
      Prints "listening" once it listens, then for SECONDS one line per
      focus gained and per value changed in the program: the event's type
      and its object's name, apart by a tab.

Tabs and line ends in texts are written as \\t and \\n. Exits 1 when the
program or the object is not there, 2 on a wrong call.
"""

import sys

import pyatspi
from gi.repository import GLib

LIMIT = 20000


def clean(text):
    return (text or "").replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def program(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and (app.name or "").lower() == name.lower():
            return app
    return None


def walk(root):
    pending = [(root, 0)]
    seen = 0
    while pending and seen < LIMIT:
        node, depth = pending.pop()
        seen += 1
        yield node, depth
        children = []
        # An object that went while the tree was read ends its branch, not
        # the whole walk.
        try:
            count = node.childCount
        except Exception:
            count = 0
        for i in range(count):
            try:
                child = node.getChildAtIndex(i)
            except Exception:
                child = None
            if child is not None:
                children.append((child, depth + 1))
        pending.extend(reversed(children))


def fields(node, depth):
    try:
        value = "%g" % node.queryValue().currentValue
    except NotImplementedError:
        value = ""
    try:
        action = node.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        actions = []
    try:
        rows = str(node.queryTable().nRows)
    except NotImplementedError:
        rows = ""
    try:
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        extents = "%d,%d,%d,%d" % (e.x, e.y, e.width, e.height)
    except NotImplementedError:
        extents = ""
    states = [pyatspi.stateToString(s) for s in node.getState().getStates()]
    return [str(depth), node.getRoleName(), clean(node.name), clean(node.description), value,
            ",".join(states), ",".join(actions), rows, extents]


def listen(name, seconds):
    def heard(event):
        try:
            if event.type.startswith("object:state-changed") and not event.detail1:
                return
            app = event.source.getApplication()
            if app is None or (app.name or "").lower() != name.lower():
                return
            print("%s\t%s" % (event.type, clean(event.source.name)), flush=True)
        except Exception:
            pass

    kinds = ["object:state-changed:focused", "object:property-change:accessible-value"]
    pyatspi.Registry.registerEventListener(heard, *kinds)
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    GLib.idle_add(lambda: print("listening", flush=True) and False)
    pyatspi.Registry.start()
    return 0


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    if argv[1] == "listen" and len(argv) >= 4:
        return listen(argv[2], float(argv[3]))
    app = program(argv[2])
    if app is None:
        desktop = pyatspi.Registry.getDesktop(0)
        names = [desktop.getChildAtIndex(i).name for i in range(desktop.childCount)]
        print("no program %r among %r" % (argv[2], names), file=sys.stderr)
        return 1
    if argv[1] == "tree":
        lines = []
        for node, depth in walk(app):
            try:
                lines.append("\t".join(fields(node, depth)))
            except Exception:
                continue
        print("\n".join(lines))
        return 0
    if argv[1] == "do" and len(argv) >= 5:
        wanted, name = argv[3].lower(), argv[4]
        role = argv[5] if len(argv) > 5 else None

        def matches(text):
            return text.startswith(name[:-1]) if name.endswith("*") else text == name

        for node, _ in walk(app):
            try:
                if not matches(node.name or "") or (role and node.getRoleName() != role):
                    continue
                if wanted == "focus":
                    return 0 if node.queryComponent().grabFocus() else 1
                action = node.queryAction()
                for i in range(action.nActions):
                    if action.getName(i).lower() == wanted:
                        return 0 if action.doAction(i) else 1
            except Exception:
                continue
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
