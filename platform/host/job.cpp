// Job control. The kernel discards a stop signal sent to an orphaned process
// group, one that no process outside it but in the same session could
// resume (a session leader such as a getty's program, setsid -c): there a
// stop would only give the terminal back and take it again. A program
// started in the background stops itself, as the kernel would stop it at
// its first read, before it changes a mode or sends a byte.
#include "job.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "../pc/pctimer.h"

namespace pc {

static constexpr int ANCESTORS_MAX = 64;       // a parent chain longer than this is taken to end nowhere

// The parent of pid, from /proc; 0 when it cannot be read.
static pid_t parent_of(pid_t pid)
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = 0;
    // "pid (name) state ppid ...": the name may hold anything, so the fields
    // are read after its last parenthesis.
    const char* p = nullptr;
    for (const char* q = text; *q; q++)
        if (*q == ')') p = q;
    if (!p) return 0;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(p + 1, " %c %d", &state, &ppid) != 2) return 0;
    return ppid;
}

// The group is not orphaned when the program, or an ancestor of it in the
// same group, has a parent in another group of the same session (init
// counts for none): the shell that started the job. Other members of the
// group are not looked at; a group found orphaned by mistake only has
// Ctrl-Z as a key.
bool job_can_stop()
{
    const pid_t group = getpgrp(), session = getsid(0);
    pid_t parent = getppid();
    for (int i = 0; i < ANCESTORS_MAX && parent > 1; i++) {
        const pid_t parent_group = getpgid(parent);
        if (parent_group < 0) return false;
        if (parent_group != group) return getsid(parent) == session;
        parent = parent_of(parent);
    }
    return false;
}

static bool in_background(int fd)
{
    const pid_t foreground = tcgetpgrp(fd);
    return foreground > 0 && foreground != getpgrp();
}

// A stop by SIGTTOU reaches the whole group, as the kernel's own does, so
// that the shell sees the job stopped; the time stopped is none of the
// countdown's. It is sent only where it stops the program: SIGTTOU at its
// default action and not blocked, the group not orphaned.
static bool can_stop_for_terminal()
{
    struct sigaction now = {};
    sigset_t blocked;
    if (sigaction(SIGTTOU, nullptr, &now) != 0 || sigprocmask(SIG_SETMASK, nullptr, &blocked) != 0) return false;
    return now.sa_handler == SIG_DFL && !sigismember(&blocked, SIGTTOU) && job_can_stop();
}

foreground job_to_foreground(int fd)
{
    foreground how = foreground::already;
    while (in_background(fd)) {
        if (!can_stop_for_terminal()) return foreground::never;
        tick_stopping();
        kill(0, SIGTTOU);
        tick_continued();
        how = foreground::after_stop;
    }
    return how;
}

}  // namespace pc
