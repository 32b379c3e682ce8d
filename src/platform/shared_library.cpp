/*
 * Wraps the dynamic loader, which itself holds the last error.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

void* load_library(const char* soname) { return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

void* library_symbol(void* library, const char* symbol) { return ::dlsym(library, symbol); }

const char* library_error() {
    // Reading clears the error: a second call gives the fallback.
    const char* why = ::dlerror();
    return why != nullptr ? why : "unknown error";
}
