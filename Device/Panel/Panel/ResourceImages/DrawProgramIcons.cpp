// Draws the program's icon and its two drop cursors at build time, so that no binary image is
// kept in the tree: "app-16.png" and "app-32.png" (the icon group's sizes), "drop-move.png" and
// "drop-copy.png" (an arrow with a small box; the copy cursor adds a plus). The cursors' hot spot
// is the arrow's tip at (1, 1).
//
// Usage: DrawProgramIcons <output folder>

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

void DrawIcon(cairo_t* cr, int size)
{
    const double s = size;
    cairo_arc(cr, s / 2, s / 2, s / 2 - 0.5, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, 0.23, 0.48, 0.78);
    cairo_fill(cr);
    // A stylised wave: the product's mark.
    cairo_set_source_rgb(cr, 0.95, 0.95, 0.97);
    cairo_set_line_width(cr, s / 10);
    cairo_move_to(cr, s * 0.2, s * 0.5);
    cairo_curve_to(cr, s * 0.35, s * 0.15, s * 0.45, s * 0.85, s * 0.6, s * 0.5);
    cairo_curve_to(cr, s * 0.7, s * 0.3, s * 0.75, s * 0.4, s * 0.8, s * 0.5);
    cairo_stroke(cr);
}

void DrawDropCursor(cairo_t* cr, bool copy)
{
    cairo_move_to(cr, 1, 1);
    cairo_line_to(cr, 1, 17);
    cairo_line_to(cr, 5, 13);
    cairo_line_to(cr, 8, 19);
    cairo_line_to(cr, 10, 18);
    cairo_line_to(cr, 7, 12);
    cairo_line_to(cr, 12, 12);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_rectangle(cr, 14.5, 18.5, 12, 9);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_stroke(cr);
    if (copy) {
        cairo_move_to(cr, 20.5, 20);
        cairo_line_to(cr, 20.5, 26);
        cairo_move_to(cr, 17.5, 23);
        cairo_line_to(cr, 23.5, 23);
        cairo_stroke(cr);
    }
}

bool Write(const std::string& path, int size, void (*draw)(cairo_t*, int))
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    draw(cr, size);
    cairo_destroy(cr);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!written) {
        std::fprintf(stderr, "DrawProgramIcons: cannot write %s\n", path.c_str());
    }
    return written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: DrawProgramIcons <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool written = Write(folder + "/app-16.png", 16, &DrawIcon);
    written = Write(folder + "/app-32.png", 32, &DrawIcon) && written;
    written =
        Write(folder + "/drop-move.png", 32, [](cairo_t* cr, int) { DrawDropCursor(cr, false); }) &&
        written;
    written =
        Write(folder + "/drop-copy.png", 32, [](cairo_t* cr, int) { DrawDropCursor(cr, true); }) &&
        written;
    cairo_debug_reset_static_data();
    return written ? 0 : 1;
}
