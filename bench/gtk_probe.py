#!/usr/bin/python3
"""Runs a GTK 3 peer page unchanged and, once its window has painted, prints where its parts are, so that a
benchmark can drive it through the display server. Nothing of this runs on the input path: one callback after
the first draw, then GTK's own main loop.
Usage: gtk_probe.py PAGE.py WIDTHxHEIGHT
Prints lines "KIND<TAB>X<TAB>Y<TAB>W<TAB>H" in the window's device pixels (KIND: button:LABEL, entry, list),
then "ready"."""
import runpy
import sys

import gi
gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

real_main = Gtk.main


def walk(w):
    yield w
    if isinstance(w, Gtk.Container):
        for c in w.get_children():
            yield from walk(c)


def report(win):
    scale = win.get_scale_factor()
    for w in walk(win):
        if isinstance(w, Gtk.Button) and w.get_label():
            kind = "button:" + w.get_label()
        elif isinstance(w, Gtk.Entry):
            kind = "entry"
        elif isinstance(w, Gtk.ScrolledWindow):
            kind = "list"
        else:
            continue
        x, y = w.translate_coordinates(win, 0, 0)
        a = w.get_allocation()
        print("%s\t%d\t%d\t%d\t%d" % (kind, x * scale, y * scale, a.width * scale, a.height * scale))
    print("ready", flush=True)
    return False


def main():
    win = next(w for w in Gtk.Window.list_toplevels() if isinstance(w, Gtk.Window) and w.get_title())
    handler = []  # the frame clock's handler, once connected

    def painted(clock):
        clock.disconnect(handler[0])
        GLib.idle_add(report, win, priority=GLib.PRIORITY_LOW)

    def mapped(*_):
        clock = win.get_frame_clock()
        handler.append(clock.connect_after("after-paint", painted))
        return False

    win.connect_after("map-event", mapped)
    real_main()


Gtk.main = main
sys.argv = sys.argv[1:]
runpy.run_path(sys.argv[0], run_name="__main__")
