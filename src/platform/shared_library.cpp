/*
 * Wraps dlopen, dlsym and dlerror, and runs a library's start-up under a temporary LC_ALL.
 */
#include "platform/shared_library.h"

#include <cstdlib>
#include <dlfcn.h>
#include <optional>
#include <string>

void* load_library(const char* soname) { return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

void* library_symbol(void* library, const char* symbol) { return ::dlsym(library, symbol); }

const char* library_error() {
    // dlerror clears the error it returns, so asking twice gives the fallback.
    const char* why = ::dlerror();
    return why != nullptr ? why : "unknown error";
}

void start_library_under_locale(const char* locale, void (*start)()) {
    const char* was = std::getenv("LC_ALL");
    // Copied because setenv may invalidate getenv's pointer; nullopt marks LC_ALL as unset, not
    // empty.
    const std::optional<std::string> saved = was != nullptr ? std::optional<std::string>(was) : std::nullopt;
    ::setenv("LC_ALL", locale, 1);
    start();
    if (saved)
        ::setenv("LC_ALL", saved->c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}
