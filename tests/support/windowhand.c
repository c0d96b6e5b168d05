/* A user's hand on a program's window, on the X display that DISPLAY names:
 *   windowhand click TITLE X Y   presses and releases the first mouse button at X, Y inside the window
 *   windowhand close TITLE       asks the window to close, as a window manager's close button does
 *                                (a WM_DELETE_WINDOW message)
 * The window is the mapped top-level one titled TITLE; it is waited for up to 10 s. Exit status 0
 * when done, 1 when there is no such window, 2 on wrong use or no display. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int titled(Display *display, Window window, const char *title)
{
    const Atom names[] = {XInternAtom(display, "_NET_WM_NAME", False), XA_WM_NAME};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char *value = NULL;
        if (XGetWindowProperty(display, window, names[i], 0, 1024, False, AnyPropertyType, &type, &format, &count,
                               &after, &value)
                == Success
            && value) {
            const int same = format == 8 && count == strlen(title) && memcmp(value, title, count) == 0;
            XFree(value);
            if (same)
                return 1;
        }
    }
    return 0;
}

static Window find(Display *display, const char *title)
{
    Window root, parent, *children = NULL, found = None;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
            && titled(display, children[i], title))
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

static Window await(Display *display, const char *title)
{
    const struct timespec pause = {0, 20 * 1000 * 1000};
    for (int i = 0; i < 500; ++i) {
        const Window window = find(display, title);
        if (window != None)
            return window;
        nanosleep(&pause, NULL);
    }
    return None;
}

int main(int argc, char *argv[])
{
    const int click = argc == 5 && strcmp(argv[1], "click") == 0;
    const int close = argc == 3 && strcmp(argv[1], "close") == 0;
    if (!click && !close) {
        fprintf(stderr, "usage: windowhand click TITLE X Y | windowhand close TITLE\n");
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "windowhand: no X display\n");
        return 2;
    }
    const Window window = await(display, argv[2]);
    if (window == None) {
        fprintf(stderr, "windowhand: no window titled \"%s\"\n", argv[2]);
        XCloseDisplay(display);
        return 1;
    }
    if (click) {
        int x, y;
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), atoi(argv[3]), atoi(argv[4]), &x, &y,
                              &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    } else {
        XEvent message;
        memset(&message, 0, sizeof message);
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        message.xclient.format = 32;
        message.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
        message.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &message);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
