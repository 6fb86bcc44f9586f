// The run of the program: configuration, tick routine, menu selection, clean-up.
#include "menu.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "check.h"
#include "../platform/console.h"
#include "../platform/dos.h"

pc::isr_t oldhandler = nullptr;

// The configuration file's name: the program's base name, without directory and
// without the extension behind its last dot, followed by ".CFG". Empty when
// that name part is empty, so that no file is read.
static std::string config_name(int argc, char** argv)
{
    if (argc < 1 || argv == nullptr || argv[0] == nullptr)
        return "";
    std::string path = argv[0];
    size_t slash = path.find_last_of('/');
    std::string file = (slash == std::string::npos) ? path : path.substr(slash + 1);
    size_t dot = file.find_last_of('.');
    if (dot != std::string::npos)
        file.erase(dot);
    if (file.empty())
        return "";
    return file + ".CFG";
}

// The program's name as the user called it, for its messages.
static std::string program_name(int argc, char** argv)
{
    if (argc < 1 || argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0')
        return "menu";
    const char* slash = std::strrchr(argv[0], '/');
    return slash ? slash + 1 : argv[0];
}

static void print_help(const std::string& prog, const std::string& cfg)
{
    std::printf("Usage: %s            show the menu of %s\n"
                "       %s --check [FILE]  tell what the menu file gives and which lines it ignores\n"
                "       %s --help | --version\n"
                "\n"
                "The menu comes from the file named after the program: its name without the\n"
                "part behind the last dot, then \".CFG\", in the current directory; the case\n"
                "of the letters does not matter. A copy or link under another name reads\n"
                "another file. Other arguments are ignored.\n"
                "\n"
                "Keys: arrows move the highlight (Up and Left up, Down and Right down),\n"
                "Enter takes the highlighted item, Esc leaves without a choice. Any key\n"
                "restarts the countdown at 60 s; when it runs out, the highlighted item is\n"
                "taken. Home, End, PgUp, PgDn, a first letter and the mouse move too.\n"
                "\n"
                "Exit status: 1 to 20  the item taken\n"
                "             0        Esc\n"
                "             255      no menu: the file is missing, unreadable or lists no item\n"
                "             1        also the emergency exit of the screen toolkit\n"
                "             128+n    ended by signal n (the terminal is restored first)\n",
                prog.c_str(), cfg.empty() ? "(none)" : cfg.c_str(), prog.c_str(), prog.c_str());
}

static void print_version(const std::string& prog)
{
    std::printf("%s %s\n", prog.c_str(), MENU_VERSION);
}

// The tick routine is hooked and put back around the menu selection whether
// or not there is a menu.
static int16_t run_menu()
{
    int16_t retvalue = 0;

    // oldhandler is set before handler goes in, so the first tick finds the
    // routine it chains to.
    oldhandler = pc::getvect(pc::INT_TICK);
    pc::setvect(pc::INT_TICK, handler);
    color1 = pc::COLOR_CYAN;
    color2 = pc::COLOR_BLUE;
    retvalue = getmenu();
    pc::setvect(pc::INT_TICK, oldhandler);
    return retvalue;
}

// The table is freed from the last item to the first.
static void free_menu()
{
    while (menunum > 0) {
        std::free(menuitem[menunum - 1]);
        menuitem[menunum - 1] = nullptr;
        std::free(menucomment[menunum - 1]);
        menucomment[menunum - 1] = nullptr;
        menunum--;
    }
}

int16_t menu_main(int argc, char** argv)
{
    int16_t retvalue = 0;
    std::string path = config_name(argc, argv);
    const std::string prog = program_name(argc, argv);
    // Options only as the first argument; anything else is ignored, so that
    // scripts passing arguments run as they always did.
    const char* option = argc >= 2 && argv != nullptr ? argv[1] : nullptr;
    if (option != nullptr && std::strcmp(option, "--help") == 0) {
        print_help(prog, path);
        return EXIT_SUCCESS;
    }
    if (option != nullptr && std::strcmp(option, "--version") == 0) {
        print_version(prog);
        return EXIT_SUCCESS;
    }
    if (option != nullptr && std::strcmp(option, "--check") == 0) {
        const char* file = argc >= 3 && argv[2] != nullptr ? argv[2] : path.c_str();
        retvalue = check_cfg(file, stdout);
        std::fflush(stdout);
    } else {
        const bool opened = !path.empty() && readcfg(path.c_str());
        const int open_errno = errno;
        if (menunum == 0)
            no_menu_message(prog.c_str(), path.c_str(), opened, open_errno);
        retvalue = run_menu();
    }
    free_menu();
    return retvalue;
}
