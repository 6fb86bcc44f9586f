// The terminal the unit tests show bytes to: libvterm, a VT parser of a widely
// used editor, so the scan-out is judged by a terminal nobody here wrote.
#pragma once
#include <vterm.h>

#include <cstdint>
#include <string>

// Feeds bytes to a libvterm terminal held in memory and reports what it would show. Text given to
// feed runs through libvterm's parser, which updates its grid, cursor and palette; at, palette and
// the cursor position getters query that state afresh on each call. Cursor visibility and shape,
// mouse mode, scrolled lines and unrecognised sequences arrive through callbacks during parsing
// instead, and are kept in members until a getter reads them.
struct rgb {
    int r, g, b;
    bool operator==(const rgb&) const = default;
};

// What one terminal cell shows.
struct vt_cell {
    uint32_t cp;                               // ' ' for an erased cell
    rgb fg, bg;
    bool default_fg, default_bg;
    int fg_index;                              // palette index, -1 for default or direct colour
    int bg_index;
    // Reverse is only reported: fg and bg stay as they were set, so a test that wants the visible
    // colours swaps them itself.
    bool bold, blink, reverse;
};

class vt_screen {
public:
    // bold_bright: the terminal draws bold text in the bright colours, as the
    // ones do that have only eight.
    vt_screen(int cols, int rows, bool utf8, bool bold_bright = false) : cols_(cols), rows_(rows)
    {
        vt_ = vterm_new(rows, cols);
        vterm_set_utf8(vt_, utf8 ? 1 : 0);
        screen_ = vterm_obtain_screen(vt_);
        state_ = vterm_obtain_state(vt_);
        // With this on, bold text in palette colour 1 is stored as colour 9, and at() then reports
        // fg_index 9.
        vterm_state_set_bold_highbright(state_, bold_bright ? 1 : 0);
        callbacks_ = {};
        callbacks_.settermprop = &vt_screen::on_prop;
        callbacks_.sb_pushline = &vt_screen::on_push;
        // libvterm keeps the pointer to the table, not a copy, so the table has to be a member
        // that lives as long as vt_.
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        fallbacks_ = {};
        fallbacks_.control = &vt_screen::on_unknown_control;
        fallbacks_.csi = &vt_screen::on_unknown_csi;
        vterm_screen_set_unrecognised_fallbacks(screen_, &fallbacks_, this);
        // A screen must be reset before use. Doing it after the callbacks are set lets the
        // properties announced by the reset reach on_prop.
        vterm_screen_reset(screen_, 1);
    }
    // Frees the screen and state too, as both belong to vt_.
    ~vt_screen() { vterm_free(vt_); }
    // A copy would free vt_ twice, and its callbacks would still point at the first object.
    vt_screen(const vt_screen&) = delete;
    vt_screen& operator=(const vt_screen&) = delete;

    // The parser keeps its state between calls, so an escape sequence may be split over two of
    // them.
    void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    // Column x, row y, both from 1.
    vt_cell at(int x, int y) const
    {
        VTermScreenCell c;
        // VTermPos is row first and counts from 0: at(80, 25) reads row 24, column 79.
        vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &c);
        vt_cell out{};
        out.cp = c.chars[0] == 0 ? ' ' : c.chars[0];
        out.default_fg = VTERM_COLOR_IS_DEFAULT_FG(&c.fg);
        out.default_bg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
        // The idx member of the colour union means something only for an indexed colour, so the
        // type is tested first.
        out.fg_index = !out.default_fg && VTERM_COLOR_IS_INDEXED(&c.fg) ? c.fg.indexed.idx : -1;
        out.bg_index = !out.default_bg && VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : -1;
        out.fg = to_rgb(c.fg);
        out.bg = to_rgb(c.bg);
        out.bold = c.attrs.bold;
        out.blink = c.attrs.blink;
        out.reverse = c.attrs.reverse;
        return out;
    }

    rgb palette(int index) const
    {
        VTermColor c;
        vterm_state_get_palette_color(state_, index, &c);
        return to_rgb(c);
    }

    int cursor_x() const { return cursor().col + 1; }
    int cursor_y() const { return cursor().row + 1; }
    bool cursor_visible() const { return cursor_visible_; }
    int cursor_shape() const { return cursor_shape_; }
    int mouse_mode() const { return mouse_; }  // VTERM_PROP_MOUSE_NONE, _CLICK ...
    int lines_scrolled() const { return scrolled_; }
    // What the terminal sends for a key of its keypad now (its mode decides).
    std::string keypad_key(VTermKey key)
    {
        vterm_keyboard_key(vt_, key, VTERM_MOD_NONE);
        char buf[32];
        const size_t n = vterm_output_read(vt_, buf, sizeof buf);
        return std::string(buf, n);
    }
    const std::string& unknown() const { return unknown_; }  // what the terminal did not understand
    int cols() const { return cols_; }
    int rows() const { return rows_; }

private:
    VTermPos cursor() const
    {
        VTermPos p;
        vterm_state_get_cursorpos(state_, &p);
        return p;
    }
    // Taken by value because the conversion overwrites the colour in place, replacing a palette
    // index by its RGB.
    rgb to_rgb(VTermColor c) const
    {
        vterm_screen_convert_color_to_rgb(screen_, &c);
        return rgb{c.rgb.red, c.rgb.green, c.rgb.blue};
    }
    static int on_prop(VTermProp prop, VTermValue* val, void* user)
    {
        auto* self = static_cast<vt_screen*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = val->boolean;
        if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape_ = val->number;
        if (prop == VTERM_PROP_MOUSE) self->mouse_ = val->number;
        return 1;
    }
    static int on_push(int, const VTermScreenCell*, void* user)
    {
        static_cast<vt_screen*>(user)->scrolled_++;
        return 1;
    }

    static int on_unknown_control(unsigned char control, void* user)
    {
        static_cast<vt_screen*>(user)->unknown_ += "control " + std::to_string(control) + ";";
        return 1;
    }
    static int on_unknown_csi(const char* leader, const long[], int, const char*, char command, void* user)
    {
        // Arguments are left out, so an unknown CSI ? 5 x is noted as "csi ?x;". The leader may be
        // null.
        static_cast<vt_screen*>(user)->unknown_ += std::string("csi ") + (leader ? leader : "") + command + ";";
        return 1;
    }

    int cols_, rows_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;
    VTermScreenCallbacks callbacks_;
    VTermParserCallbacks fallbacks_;
    std::string unknown_;
    bool cursor_visible_ = true;
    int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
    int scrolled_ = 0;
    int mouse_ = VTERM_PROP_MOUSE_NONE;
};

// The REP sequences (ESC [ n b) in bytes.
inline int repeats_in(const std::string& bytes)
{
    int n = 0;
    for (size_t i = 0; (i = bytes.find("\x1b[", i)) != std::string::npos; i += 2) {
        size_t k = i + 2;
        while (k < bytes.size() && bytes[k] >= '0' && bytes[k] <= '9') k++;
        if (k > i + 2 && k < bytes.size() && bytes[k] == 'b') n++;
    }
    return n;
}
