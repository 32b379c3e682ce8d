#include "run/options.h"

const char* const USAGE_TEXT =
    "Usage:  ZEMA input_files [options] [error_directory]\n"
    "             where options are\n"
    "             /a:   Also decode MIME attachments\n"
    "             /b:   Batch mode\n"
    "             /c:   Do not copy input files with error to error directory\n"
    "             /d:   Delete successfully decoded files\n"
    "             /e:   Also decode xxencoded files\n"
    "             /h:   Also decode BinHex files\n"
    "             /k:   Keep incomplete binary files\n"
    "             /m:   Read mailbox files as many articles\n"
    "             /n:   No report file \"ZEMA.REP\" generated\n"
    "             /r1:  Relaxed format-checking level 1\n"
    "             /r2:  Relaxed format-checking level 2 (See Doc)\n"
    "             /s:   Smart (?) mode\n"
    "             /y:   Also decode yEnc articles\n";

const char* const EXIT_STATUS_TEXT =
    "Exit status:  0  the run ended with no error\n"
    "              2  the summary shows errors: files that failed, inputs that could not be read\n"
    "              1  a bad command line, or the run ended early\n";

namespace {

// An argument beginning with '/' that holds a further '/' is a path; a lone
// '-' is a plain argument (a file of that name).
bool is_switch(const std::string& arg) {
    if (arg.size() < 2 && arg != "/") return false;
    if (arg[0] == '-') return true;
    return arg[0] == '/' && arg.find('/', 1) == std::string::npos;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// A '-' switch is its letter alone or r1 / r2, so that a mistyped long
// option (-dry-run, --verbose) is refused instead of taken for its first
// letter. The '/' form looks at its first letters only (/batch is /b).
bool dash_form_valid(const std::string& arg) {
    if (arg.size() == 2) return upper(arg[1]) != 'R';
    return arg.size() == 3 && upper(arg[1]) == 'R' && (arg[2] == '1' || arg[2] == '2');
}

}  // namespace

uint16_t parse_options(std::vector<std::string>& args) {
    size_t i = 1;
    while (i < args.size()) {
        const std::string& arg = args[i];
        // "--" ends the switches, so that file names the shell expanded
        // from a pattern, such as "-d", are never taken for switches.
        if (arg == "--") {
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
            return 0;
        }
        if (!is_switch(arg)) {
            ++i;
            continue;
        }
        if (arg[0] == '-' && !dash_form_valid(arg)) return 1;
        uint32_t bits = 0;
        switch (arg.size() > 1 ? upper(arg[1]) : '\0') {
            case 'A': bits = OPT_MIME; break;
            case 'B': bits = OPT_BATCH; break;
            case 'C': bits = OPT_NO_ERROR_COPY; break;
            case 'D': bits = OPT_DELETE_INPUTS; break;
            case 'E': bits = OPT_XXENCODE; break;
            case 'H': bits = OPT_BINHEX; break;
            case 'K': bits = OPT_KEEP_PARTIAL; break;
            case 'M': bits = OPT_MBOX; break;
            case 'N': bits = OPT_NO_REPORT; break;
            case 'S': bits = OPT_SMART; break;
            case 'Y': bits = OPT_YENC; break;
            case 'R':
                if (arg.size() > 2 && arg[2] == '1')
                    bits = OPT_RELAX_FULL;
                else if (arg.size() > 2 && arg[2] == '2')
                    bits = OPT_RELAX_FULL | OPT_RELAX_LAST;
                else
                    return 1;
                break;
            default: return 1;
        }
        g_options |= bits;
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return 0;
}
