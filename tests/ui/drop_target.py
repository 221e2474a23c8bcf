# Not a test: a window of another application, written with GTK 3, that takes the file URLs
# dropped on it, for DragOutToPeerTest. Usage: drop_target.py X Y (its top-left corner on the
# screen). Prints "ready" once shown, "motion" and the offered actions while a drag moves over it,
# and "uri <uri>" for each file dropped. Exits with 77 when the GTK 3 bindings are missing.
import sys

try:
    import gi

    gi.require_version("Gdk", "3.0")
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gdk, Gtk
except (ImportError, ValueError):
    sys.exit(77)


def say(line):
    print(line, flush=True)


def on_motion(widget, context, x, y, time):
    actions = context.get_actions()
    names = [name for name, flag in (("copy", Gdk.DragAction.COPY), ("move", Gdk.DragAction.MOVE),
                                     ("link", Gdk.DragAction.LINK)) if actions & flag]
    say("motion " + " ".join(names))


def on_data(widget, context, x, y, data, info, time):
    for uri in data.get_uris() or []:
        say("uri " + uri)


window = Gtk.Window(title="Drop target")
window.set_default_size(200, 200)
window.move(int(sys.argv[1]), int(sys.argv[2]))
window.drag_dest_set(Gtk.DestDefaults.ALL, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                     Gdk.DragAction.COPY | Gdk.DragAction.LINK)
window.connect("drag-motion", on_motion)
window.connect("drag-data-received", on_data)
window.connect("map-event", lambda *args: say("ready"))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
