// velmo-xtool: what window tests need from X11 beyond xdotool.
//
//   velmo-xtool shot WINDOW FILE.png     the window's pixels as a PNG
//   velmo-xtool pixel WINDOW X Y         prints the pixel as RRGGBB
//   velmo-xtool find WINDOW RRGGBB       prints "X Y" where a 16 × 16 square of the colour begins
//   velmo-xtool close WINDOW             a window manager's close (WM_DELETE_WINDOW)
//   velmo-xtool box WINDOW RRGGBB [X0 Y0 X1 Y1]   bounding box of the pixels of that colour
//   velmo-xtool ink WINDOW RRGGBB X0 Y0 X1 Y1     bounding box of the pixels of any other colour
//   velmo-xtool resources root TEXT      sets the X resource database (as xrdb does)
//   velmo-xtool identity WINDOW          prints "class=NAME/CLASS icon=WxH" (WM_CLASS, _NET_WM_ICON)
//   velmo-xtool tiles WINDOW RRGGBB N    the window in N × N tiles, a line per row: a tile wholly of the
//                                        colour is '-', one with none of it '#', one with some 'x'
//   velmo-xtool paint WINDOW RRGGBB      fills the window's pixels with the colour, as if another client drew there
//   velmo-xtool expose WINDOW            sends the window an expose of all of it (its pixels stay as they are)
//   velmo-xtool cursor root              prints the name of the pointer's shape as the screen shows it now
//                                        (a theme's shapes carry their names; "-" for one without)
//
// WINDOW is a decimal window id (as xdotool prints it).
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

void put32(std::string& o, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        o += static_cast<char>((v >> s) & 0xFF);
}

void chunk(std::string& png, const char* type, const std::string& data) {
    put32(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    put32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

bool writePng(const char* file, XImage* img) {
    const int w = img->width, h = img->height;
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw += '\0';
        for (int x = 0; x < w; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            raw += static_cast<char>((p >> 16) & 0xFF);
            raw += static_cast<char>((p >> 8) & 0xFF);
            raw += static_cast<char>(p & 0xFF);
        }
    }
    uLongf len = compressBound(static_cast<uLong>(raw.size()));
    std::string z(len, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    z.resize(len);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, static_cast<uint32_t>(w));
    put32(ihdr, static_cast<uint32_t>(h));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    FILE* f = std::fopen(file, "wb");
    if (!f)
        return false;
    std::fwrite(png.data(), 1, png.size(), f);
    return std::fclose(f) == 0;
}

// The window's class hint and the size of the first image of its icon property.
void printIdentity(Display* d, Window win) {
    XClassHint hint{};
    std::string name, cls;
    if (XGetClassHint(d, win, &hint)) {
        name = hint.res_name ? hint.res_name : "";
        cls = hint.res_class ? hint.res_class : "";
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long w = 0, h = 0;
    if (XGetWindowProperty(d, win, XInternAtom(d, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success && data && count == 2) {
        w = reinterpret_cast<long*>(data)[0];
        h = reinterpret_cast<long*>(data)[1];
    }
    if (data)
        XFree(data);
    std::printf("class=%s/%s icon=%ldx%ld\n", name.c_str(), cls.c_str(), w, h);
}

// The bounding box, "x0 y0 x1 y1" (x1, y1 exclusive), of the pixels inside the
// given area that are (or, for ink, are not) of colour rgb; "none" when none are.
void printBox(XImage* img, unsigned long rgb, bool same, int x0, int y0, int x1, int y1) {
    int bx0 = x1, by0 = y1, bx1 = x0, by1 = y0;
    for (int y = std::max(0, y0); y < std::min(img->height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img->width, x1); ++x)
            if (((XGetPixel(img, x, y) & 0xFFFFFF) == rgb) == same) {
                bx0 = std::min(bx0, x);
                by0 = std::min(by0, y);
                bx1 = std::max(bx1, x + 1);
                by1 = std::max(by1, y + 1);
            }
    if (bx1 <= bx0)
        std::printf("none\n");
    else
        std::printf("%d %d %d %d\n", bx0, by0, bx1, by1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: velmo-xtool shot|pixel|find|close|identity|box|ink|resources|paint|expose|cursor WINDOW ...\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "velmo-xtool: no display\n");
        return 1;
    }
    std::string cmd = argv[1];
    Window win = static_cast<Window>(std::strtoul(argv[2], nullptr, 10));
    int rc = 0;
    if (cmd == "close") {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = win;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, win, False, NoEventMask, &e);
        XSync(d, False);
    } else if (cmd == "resources" && argc > 3) {
        // The X resource database as xrdb leaves it, on the root window (WINDOW is ignored).
        XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(argv[3]), static_cast<int>(std::strlen(argv[3])));
        XSync(d, False);
    } else if (cmd == "identity") {
        printIdentity(d, win);
    } else if (cmd == "paint" && argc > 3) {
        // Drawn straight into the window: what its program shows next replaces it only where it shows.
        XGCValues v{};
        v.foreground = std::strtoul(argv[3], nullptr, 16);
        v.subwindow_mode = IncludeInferiors;
        GC gc = XCreateGC(d, win, GCForeground | GCSubwindowMode, &v);
        XFillRectangle(d, win, gc, 0, 0, 65535, 65535);
        XFreeGC(d, gc);
        XSync(d, False);
    } else if (cmd == "cursor") {
        int event = 0, error = 0;
        XFixesCursorImage* shape = XFixesQueryExtension(d, &event, &error) ? XFixesGetCursorImage(d) : nullptr;
        std::printf("%s\n", shape && shape->name && *shape->name ? shape->name : "-");
        if (shape)
            XFree(shape);
    } else if (cmd == "expose") {
        XEvent e{};
        e.xexpose.type = Expose;
        e.xexpose.window = win;
        XWindowAttributes a;
        if (XGetWindowAttributes(d, win, &a)) {
            e.xexpose.width = a.width;
            e.xexpose.height = a.height;
        }
        XSendEvent(d, win, False, ExposureMask, &e);
        XSync(d, False);
    } else {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, win, &a)) {
            std::fprintf(stderr, "velmo-xtool: no such window\n");
            return 1;
        }
        XImage* img = XGetImage(d, win, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        if (!img) {
            std::fprintf(stderr, "velmo-xtool: cannot read the window\n");
            return 1;
        }
        if (cmd == "shot" && argc > 3) {
            rc = writePng(argv[3], img) ? 0 : 1;
        } else if (cmd == "pixel" && argc > 4) {
            unsigned long p = XGetPixel(img, std::atoi(argv[3]), std::atoi(argv[4]));
            std::printf("%06lX\n", p & 0xFFFFFF);
        } else if (cmd == "find" && argc > 3) {
            // The first pixel, row by row, that begins a 16 × 16 square of the colour:
            // where a nested surface begins (a pointer or a glyph is never such a square).
            unsigned long want = std::strtoul(argv[3], nullptr, 16);
            auto square = [&](int x0, int y0) {
                for (int y = y0; y < y0 + 16; ++y)
                    for (int x = x0; x < x0 + 16; ++x)
                        if ((XGetPixel(img, x, y) & 0xFFFFFF) != want)
                            return false;
                return true;
            };
            rc = 1;
            for (int y = 0; y + 16 <= a.height && rc; ++y)
                for (int x = 0; x + 16 <= a.width && rc; ++x)
                    if (square(x, y)) {
                        std::printf("%d %d\n", x, y);
                        rc = 0;
                    }
        } else if (cmd == "tiles" && argc > 4) {
            const unsigned long want = std::strtoul(argv[3], nullptr, 16);
            const int n = std::max(1, std::atoi(argv[4]));
            for (int ty = 0; ty * n < a.height; ++ty) {
                std::string row;
                for (int tx = 0; tx * n < a.width; ++tx) {
                    int of = 0, all = 0;
                    for (int y = ty * n; y < std::min(a.height, (ty + 1) * n); ++y)
                        for (int x = tx * n; x < std::min(a.width, (tx + 1) * n); ++x, ++all)
                            of += (XGetPixel(img, x, y) & 0xFFFFFF) == want;
                    row += of == all ? '-' : of == 0 ? '#' : 'x';
                }
                std::printf("%s\n", row.c_str());
            }
        } else if ((cmd == "box" || cmd == "ink") && argc > 3) {
            int area[4] = {0, 0, a.width, a.height};
            for (int i = 0; i < 4 && 4 + i < argc; ++i)
                area[i] = std::atoi(argv[4 + i]);
            printBox(img, std::strtoul(argv[3], nullptr, 16), cmd == "box", area[0], area[1], area[2], area[3]);
        } else {
            rc = 2;
        }
        XDestroyImage(img);
    }
    XCloseDisplay(d);
    return rc;
}
