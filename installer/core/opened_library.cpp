/*
 * Opens a library by name and keeps either its handle or the reason it failed.
 */
#include "opened_library.h"

#include <dlfcn.h>

namespace velmo {

OpenedLibrary::OpenedLibrary(const char* soname) : soname_(soname) {
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // Reading dlerror() clears it, so one call is kept.
        const char* why = dlerror();
        failure_ = why ? why : soname;
    }
}

void OpenedLibrary::refuse(std::string why) {
    handle_ = nullptr;
    failure_ = std::move(why);
}

void* OpenedLibrary::address(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

} // namespace velmo
