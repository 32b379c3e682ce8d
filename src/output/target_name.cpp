#include "output/target_name.h"

#include "console/control_bytes.h"
#include "platform/paths.h"

std::string safe_target_name(std::string_view name) {
    std::string safe(last_component(name));
    // A control byte in a file name is a trap for every script and terminal
    // that meets the file later. The name is judged as UTF-8 whatever the
    // locale, so that the same article gives the same file everywhere.
    safe.resize(mark_control_bytes(safe.data(), safe.size(), ControlMarks{}));
    return safe;
}

bool names_no_file(std::string_view name) { return name.empty() || name == "." || name == ".."; }

std::string name_ahead(std::string_view found) {
    std::string name = safe_target_name(found);
    return names_no_file(name) ? std::string() : name;
}
