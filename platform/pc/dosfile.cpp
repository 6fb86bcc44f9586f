// DOS text files read through a buffer of our own.
#include "dosfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "pctimer.h"
#include "utf8cfg.h"

namespace pc {

// DOS text files. Bytes come from the file through one buffer; the text rules
// (CR dropped, Ctrl-Z ends the data) apply as they are taken from it. A file
// found to be UTF-8 at open time is turned into its code page as each buffer
// is filled, so the text rules see the bytes the screen shows.
static constexpr uint8_t CR = 0x0D, LF = 0x0A, CTRL_Z = 0x1A;
static constexpr uint8_t UNKNOWN_CHAR = UTF8_MISSING;  // what the conversion writes for a missing character

struct dosfile {
    int fd;                                    // -1 once everything is in buf
    uint8_t* buf;
    size_t pos, len;
    bool data_end;                             // file end, Ctrl-Z or a read error seen
    bool eof;                                  // a read ran into the end of the data
    bool error;
    bool utf8 = false;                         // the buffer is converted from UTF-8 as it is filled
    bool cut = false;                          // the last line read had more than the buffer held
    code_page page = code_page::cp437;
    page_choice choice = page_choice::by_default;
    utf8_decoder decoder = {};
    uint8_t* missing = nullptr;                // UTF-8 only: one bit per byte of buf that stands for a missing character
    int32_t missing_taken = 0;                 // such bytes kept in the lines read so far
    size_t kept = 0;                           // the whole file lies in buf from the first pass: its length, until taken
    std::string name = {};                     // the file read: the name asked for, or the case-blind match
};

// Editors put a UTF-8 byte order mark in front of files they save; it is no
// text in any code page. The UTF-8 conversion drops it itself; a file read as
// code page 437 starts behind it.
static constexpr uint8_t BYTE_ORDER_MARK[3] = {0xEF, 0xBB, 0xBF};

// The whole file is in the buffer from the first pass: it is taken from
// there as it would have been read again, and nothing more is read.
static void use_kept(dosfile* f)
{
    size_t n = f->kept;
    f->kept = 0;
    f->pos = 0;
    if (f->utf8) {
        std::memset(f->missing, 0, DOS_BUF_SIZE / 8);
        n = utf8_to_cp437(&f->decoder, f->buf, n, f->buf, f->missing);
    } else if (n >= sizeof BYTE_ORDER_MARK && std::memcmp(f->buf, BYTE_ORDER_MARK, sizeof BYTE_ORDER_MARK) == 0) {
        f->pos = sizeof BYTE_ORDER_MARK;
    }
    f->len = n;
    f->data_end = true;
}

// Reading a long file takes time like anything else: the ticks that fall due
// meanwhile run as it is read, through the routine installed then. The clock
// is looked at once a buffer, not once a line: taking a line from the buffer
// costs nanoseconds, a whole buffer well under a tick.
static bool refill(dosfile* f)
{
    tick_poll();
    if (f->kept > 0) {
        use_kept(f);
        if (f->pos < f->len) return true;
    }
    if (f->data_end || f->fd < 0) {
        f->data_end = true;
        return false;
    }
    ssize_t n;
    do {
        do n = ::read(f->fd, f->buf, DOS_BUF_SIZE);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            if (n < 0) f->error = true;
            f->data_end = true;
            return false;
        }
        // A read that ends inside a sequence converts to fewer bytes, maybe none.
        if (f->utf8) {
            std::memset(f->missing, 0, DOS_BUF_SIZE / 8);
            n = static_cast<ssize_t>(utf8_to_cp437(&f->decoder, f->buf, static_cast<size_t>(n), f->buf, f->missing));
        }
    } while (n == 0);
    f->pos = 0;
    f->len = static_cast<size_t>(n);
    return true;
}

// Only a regular file is a configuration file. A FIFO would block the open
// until a writer comes, a device could deliver bytes for ever: neither is
// opened at all when the name shows what it is, and the open never waits, so
// one swapped in between shows in fstat and is closed unread.
static int open_regular(int dirfd, const char* name)
{
    struct stat st;
    if (fstatat(dirfd, name, &st, 0) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const int fd = ::openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

static bool equal_ignoring_case(const char* a, const char* b)
{
    for (;; a++, b++) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
        if (!x) return true;
    }
}

// DOS names know no case: CONFIG.CFG also finds config.cfg. Among several
// spellings the first in byte order wins, so the choice does not depend on the
// order of the directory; what is not a regular file is passed over, as the
// exact name is when it is none. *read: the name of the file opened.
static int open_case_blind(const char* name, std::string* read)
{
    const char* slash = std::strrchr(name, '/');
    const std::string dir = slash ? std::string(name, static_cast<size_t>(slash - name + 1)) : ".";
    const char* base = slash ? slash + 1 : name;
    if (!*base) return -1;
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    std::string best;
    bool found = false;
    while (dirent* e = readdir(d)) {
        if (!equal_ignoring_case(e->d_name, base)) continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!found || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
        found = true;
    }
    int fd = found ? open_regular(dirfd(d), best.c_str()) : -1;
    const int err = found ? errno : ENOENT;
    closedir(d);
    if (fd >= 0) *read = (slash ? std::string(name, static_cast<size_t>(slash - name + 1)) : "") + best;
    errno = err;
    return fd;
}

// A first pass over the file's text through the buffer decides, then the file
// is read again from its start; a file that one read brought in whole stays
// in the buffer instead (*kept: its length), read no second time. The text
// ends at the first Ctrl-Z: what lies behind it is never read as text, so it
// has no say (and a Ctrl-Z in the first read leaves all the text in the
// buffer). A read error here shows again when the reading proper starts.
static bool file_is_utf8(dosfile* f, size_t* kept, utf8_scan& scan)
{
    ssize_t n = 0;
    int reads = 0;
    size_t first = 0;
    while (!scan.broken && (n = ::read(f->fd, f->buf, DOS_BUF_SIZE)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (reads++ == 0) first = static_cast<size_t>(n);
        tick_poll();
        const void* end = std::memchr(f->buf, CTRL_Z, static_cast<size_t>(n));
        if (end != nullptr) n = static_cast<const uint8_t*>(end) - f->buf;
        utf8_scan_bytes(&scan, f->buf, static_cast<size_t>(n));
        if (end != nullptr) {
            n = 0;                             // the text ends here, as at the end of the file
            break;
        }
    }
    *kept = n == 0 && reads == 1 ? first : 0;
    if (*kept == 0 && ::lseek(f->fd, 0, SEEK_SET) != 0) {
        f->error = true;
        f->data_end = true;
        return false;
    }
    return n == 0 && utf8_all_valid(&scan);
}

static void skip_byte_order_mark(dosfile* f)
{
    uint8_t head[3] = {};
    ssize_t n;
    do n = ::pread(f->fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, BYTE_ORDER_MARK, sizeof head) == 0 &&
        ::lseek(f->fd, sizeof head, SEEK_SET) != static_cast<off_t>(sizeof head)) {
        f->error = true;
        f->data_end = true;
    }
}

// A UTF-8 file is read in the first page of the order that holds all its
// characters, so one that 437 holds reads as it always has; a named page
// takes any file, and a file in no UTF-8 is in 437 unless one is named.
static void choose_page(dosfile* f, const utf8_scan& scan, const code_page* named)
{
    bool all = false;
    if (named != nullptr) {
        f->page = *named;
        f->choice = page_choice::named;
    } else if (f->utf8) {
        f->page = utf8_best_page(&scan, &all);
        f->choice = f->page == code_page::cp437 ? page_choice::by_default
                    : all                          ? page_choice::holds_all
                                                   : page_choice::holds_most;
    }
    f->decoder.page = f->page;
}

dosfile* dos_open_text(const char* name, const code_page* named)
{
    tick_poll();
    std::string read = name;
    int fd = open_regular(AT_FDCWD, name);
    if (fd < 0 && (errno == ENOENT || errno == EISDIR || errno == EINVAL)) {
        // A directory or device of that name leaves the lookup to other spellings;
        // when none serves, its own failure is the one told.
        const int exact_err = errno;
        fd = open_case_blind(name, &read);
        if (fd < 0 && errno == ENOENT) errno = exact_err;
    }
    if (fd < 0) return nullptr;
    auto* f = new dosfile{fd, new uint8_t[DOS_BUF_SIZE], 0, 0, false, false, false};
    f->name = read;
    size_t kept = 0;
    utf8_scan scan;
    f->utf8 = file_is_utf8(f, &kept, scan);
    choose_page(f, scan, named);
    if (f->utf8) f->missing = new uint8_t[DOS_BUF_SIZE / 8];
    if (kept > 0)
        f->kept = kept;
    else if (!f->utf8 && !f->data_end)
        skip_byte_order_mark(f);
    return f;
}

// A whole line is taken from the file, always: what does not fit into buf is
// dropped, so the rest of a long line never reads as a line of its own. A line
// feed is stored when there is room for it.
char* dos_gets(char* buf, int size, dosfile* f)
{
    if (size <= 0 || !f) return nullptr;
    int n = 0;
    f->cut = false;
    for (;;) {
        if (f->pos == f->len && !refill(f)) {
            // A read error also ends the data, so a reader that loops until
            // the end-of-file indicator stops there as well.
            f->eof = true;
            break;
        }
        const uint8_t c = f->buf[f->pos++];
        if (c == CTRL_Z) {
            f->data_end = true;
            f->pos = f->len;
            f->eof = true;
            break;
        }
        if (c == CR) continue;
        if (n < size - 1) {
            buf[n++] = static_cast<char>(c);
            if (c == UNKNOWN_CHAR && f->missing && (f->missing[(f->pos - 1) / 8] >> ((f->pos - 1) % 8) & 1))
                f->missing_taken++;
        } else if (c != LF)
            f->cut = true;
        if (c == LF) break;
    }
    buf[n] = '\0';
    if (n == 0 && size > 1) return nullptr;
    return buf;
}

bool dos_line_cut(const dosfile* f)
{
    return f && f->cut;
}

const char* dos_name(const dosfile* f)
{
    return f ? f->name.c_str() : "";
}

bool dos_utf8(const dosfile* f)
{
    return f && f->utf8;
}

code_page dos_code_page(const dosfile* f)
{
    return f ? f->page : code_page::cp437;
}

page_choice dos_page_choice(const dosfile* f)
{
    return f ? f->choice : page_choice::by_default;
}

int32_t dos_missing_chars(const dosfile* f)
{
    return f ? f->missing_taken : 0;
}

bool dos_eof(const dosfile* f)
{
    return f && f->eof;
}

bool dos_error(const dosfile* f)
{
    return f && f->error;
}

void dos_close(dosfile* f)
{
    tick_poll();
    if (!f) return;
    if (f->fd >= 0) ::close(f->fd);
    delete[] f->buf;
    delete[] f->missing;
    delete f;
}

}  // namespace pc
