// A system library opened when the program first needs it rather than when
// it starts: loading it, and the libraries it brings, then comes after the
// window's first frame instead of before it. Opened once, by whichever thread
// asks first, and never closed (exit handlers and data of the libraries live
// in them). The package still depends on each by name (packaging/CMakeLists.txt).
#pragma once

#include "error.h"

#include <string>

namespace velmo {

class OpenedLibrary {
public:
    explicit OpenedLibrary(const char* soname);
    OpenedLibrary(const OpenedLibrary&) = delete;
    OpenedLibrary& operator=(const OpenedLibrary&) = delete;

    bool opened() const { return handle_ != nullptr; }
    const char* soname() const { return soname_; }
    // Its function of that name, or null (not opened, or it lacks one).
    template <class F>
    F* find(const char* name) const {
        return reinterpret_cast<F*>(address(name));
    }
    // A library that opened but can't be used: as if it had not opened.
    void refuse(std::string why);
    // The sentence, with the system's reason for the failure inside.
    Error failed(std::string_view sentence) const { return Error::caused(sentence, Error(failure_)); }

private:
    void* address(const char* name) const;
    const char* soname_;
    void* handle_ = nullptr;
    std::string failure_;  // dlerror's words when it could not be opened, or refuse's
};

} // namespace velmo

// Each defines the C function of its name as a forwarder to the library's
// function of the same name; `absent` is what it gives without one. `library`
// is an expression for the OpenedLibrary, asked the first time only.
#define VELMO_FORWARD(library, ret, name, absent, params, args)               \
    extern "C" ret name params {                                              \
        static auto* const velmoReal = (library).find<ret params>(#name);     \
        if (!velmoReal)                                                       \
            return absent;                                                    \
        return velmoReal args;                                                \
    }
#define VELMO_FORWARD_VOID(library, name, params, args)                       \
    extern "C" void name params {                                             \
        static auto* const velmoReal = (library).find<void params>(#name);    \
        if (velmoReal)                                                        \
            velmoReal args;                                                   \
    }
