#include "run/options.h"

#include <algorithm>

#include "format/format.h"

namespace {

// A switch of the command line: its name after the '/' or '-' (lower case),
// the option bits it sets, and what it does, as the usage text says it.
struct Switch {
    std::string name;
    uint64_t bits;
    const char* usage;
};

// The run's own switches; the formats' come from the list.
const Switch kRunSwitches[] = {
    {"b", OPT_BATCH, "Batch mode"},
    {"c", OPT_NO_ERROR_COPY, "Do not copy input files with error to error directory"},
    {"d", OPT_DELETE_INPUTS, "Delete successfully decoded files"},
    {"k", OPT_KEEP_PARTIAL, "Keep incomplete binary files"},
    {"m", OPT_MBOX, "Read mailbox files as many articles"},
    {"n", OPT_NO_REPORT, "No report file \"ZEMA.REP\" generated"},
    {"r1", OPT_RELAX_FULL, "Relaxed format-checking level 1"},
    {"r2", OPT_RELAX_FULL | OPT_RELAX_LAST, "Relaxed format-checking level 2 (See Doc)"},
    {"s", OPT_SMART, "Smart (?) mode"},
};

// Every switch, in the order of their names.
std::vector<Switch> all_switches() {
    std::vector<Switch> all(std::begin(kRunSwitches), std::end(kRunSwitches));
    for (const Format* f : formats()) all.push_back({std::string(1, f->letter), format_option(*f), f->usage});
    std::sort(all.begin(), all.end(), [](const Switch& a, const Switch& b) { return a.name < b.name; });
    return all;
}

std::string usage_text() {
    std::string text =
        "Usage:  ZEMA input_files [options] [error_directory]\n"
        "             where options are\n";
    for (const Switch& s : all_switches()) {
        std::string shown = "/" + s.name + ":";
        shown.resize(std::max<size_t>(shown.size(), 6), ' ');
        text += "             " + shown + s.usage + "\n";
    }
    return text;
}

}  // namespace

const std::string USAGE_TEXT = usage_text();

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

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// True when `given` begins with `name`, letters in either case.
bool begins_with_name(std::string_view given, const std::string& name) {
    if (given.size() < name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (lower(given[i]) != name[i]) return false;
    return true;
}

// The switch that `arg` gives; null for none. A '-' switch is its name alone
// (-b, -r1), so that a mistyped long option (-dry-run, --verbose) is refused
// instead of taken for its first letter. The '/' form looks at the first
// letters only (/batch is /b).
const Switch* switch_of(const std::string& arg, const std::vector<Switch>& switches) {
    const std::string_view given = std::string_view(arg).substr(1);
    for (const Switch& s : switches)
        if (begins_with_name(given, s.name) && (arg[0] == '/' || given.size() == s.name.size())) return &s;
    return nullptr;
}

}  // namespace

uint16_t parse_options(std::vector<std::string>& args) {
    const std::vector<Switch> switches = all_switches();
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
        const Switch* s = switch_of(arg, switches);
        if (s == nullptr) return 1;
        g_options |= s->bits;
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return 0;
}
