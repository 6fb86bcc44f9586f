// The keyboard mode of the Linux console on stdin, set as the console's own
// tool sets it: kbd_mode -a (8-bit, XLATE) or -u (Unicode). The boot test
// puts a console into the modes a system may leave it in.
#include <linux/kd.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "-a") != 0 && std::strcmp(argv[1], "-u") != 0)) {
        std::fprintf(stderr, "usage: kbd_mode -a|-u <console\n");
        return 2;
    }
    const int mode = argv[1][1] == 'a' ? K_XLATE : K_UNICODE;
    if (ioctl(0, KDSKBMODE, mode) != 0) {
        std::perror("kbd_mode: KDSKBMODE");
        return 1;
    }
    return 0;
}
