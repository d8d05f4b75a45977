// libcurl, opened when the first request is made rather than when the
// program starts: with its TLS, HTTP/2, IDN, SSH, Kerberos and LDAP libraries
// it is about 30 of the window's 90 libraries, and loading them (and setting
// up OpenSSL) would come before the window's first frame. The package still
// depends on it (packaging/CMakeLists.txt), and one that cannot be opened
// fails each request with a sentence that names it (curlLibraryError).
// Only the functions the core calls are here: a new one fails the link
// until it is added.
#define CURL_DISABLE_TYPECHECK  // the forwarders below define the functions the checks wrap
#include "curl_library.h"

#include "translate.h"

#include <cstdarg>
#include <curl/curl.h>
#include <dlfcn.h>

namespace velmo {

namespace {

#ifndef VELMO_CURL_SONAME
#define VELMO_CURL_SONAME "libcurl.so.4"  // a test names one that is not there
#endif
constexpr const char* soname = VELMO_CURL_SONAME;

// Opened once, by whichever thread asks first, and set up there: libcurl's
// global set-up is done before any handle exists. Never closed, as OpenSSL's
// exit handlers live in it.
struct Library {
    void* handle = nullptr;
    std::string failure;  // dlerror's words when it could not be opened
    Library() {
        handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            failure = why ? why : soname;
            return;
        }
        using Init = CURLcode(long);
        auto* init = reinterpret_cast<Init*>(dlsym(handle, "curl_global_init"));
        if (!init) {
            failure = std::string(soname) + ": curl_global_init is missing";
            handle = nullptr;
            return;
        }
        init(CURL_GLOBAL_DEFAULT);
    }
    template <class F>
    F* find(const char* name) const {
        return handle ? reinterpret_cast<F*>(dlsym(handle, name)) : nullptr;
    }
};

const Library& library() {
    static const Library lib;
    return lib;
}

template <class F>
F* function(const char* name) {
    return library().find<F>(name);
}

} // namespace

Error curlLibraryError() {
    const Library& lib = library();
    if (lib.handle)
        return {};
    // TRANSLATORS: %s is a library's file name, libcurl.so.4; the system's reason follows, joined as in "%1$s: %2$s".
    return Error::caused(trf("the installer's network library %s can't be loaded, reinstall the installer", {soname}),
                         Error(lib.failure));
}

} // namespace velmo

// Each forwards to libcurl's function of its own name, or gives `absent`.
#define VELMO_CURL_FORWARD(ret, name, absent, params, args)                   \
    extern "C" ret name params {                                              \
        static auto* const f = velmo::function<ret params>(#name);            \
        if (!f)                                                               \
            return absent;                                                    \
        return f args;                                                        \
    }
#define VELMO_CURL_FORWARD_VOID(name, params, args)                           \
    extern "C" void name params {                                             \
        static auto* const f = velmo::function<void params>(#name);           \
        if (f)                                                                \
            f args;                                                           \
    }

VELMO_CURL_FORWARD(CURL*, curl_easy_init, nullptr, (), ())
VELMO_CURL_FORWARD_VOID(curl_easy_cleanup, (CURL * c), (c))
VELMO_CURL_FORWARD(CURLcode, curl_easy_perform, CURLE_FAILED_INIT, (CURL * c), (c))
VELMO_CURL_FORWARD(const char*, curl_easy_strerror, "libcurl is missing", (CURLcode code), (code))
VELMO_CURL_FORWARD(curl_slist*, curl_slist_append, nullptr, (curl_slist * l, const char* s), (l, s))
VELMO_CURL_FORWARD_VOID(curl_slist_free_all, (curl_slist * l), (l))
VELMO_CURL_FORWARD(curl_version_info_data*, curl_version_info, nullptr, (CURLversion v), (v))
VELMO_CURL_FORWARD(time_t, curl_getdate, -1, (const char* p, const time_t* unused), (p, unused))

// The one value after the option, of the type the option's number says.
extern "C" CURLcode curl_easy_setopt(CURL* c, CURLoption option, ...) {
    using Long = CURLcode(CURL*, CURLoption, long);
    using Pointer = CURLcode(CURL*, CURLoption, void*);
    using Function = CURLcode(CURL*, CURLoption, void (*)());
    using Offset = CURLcode(CURL*, CURLoption, curl_off_t);
    static auto* const f = velmo::function<void>("curl_easy_setopt");
    if (!f)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        rc = reinterpret_cast<Long*>(f)(c, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        rc = reinterpret_cast<Pointer*>(f)(c, option, va_arg(args, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        rc = reinterpret_cast<Function*>(f)(c, option, va_arg(args, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        rc = reinterpret_cast<Offset*>(f)(c, option, va_arg(args, curl_off_t));
    else
        rc = reinterpret_cast<Pointer*>(f)(c, option, va_arg(args, void*));
    va_end(args);
    return rc;
}

// Every piece of information is written through a pointer.
extern "C" CURLcode curl_easy_getinfo(CURL* c, CURLINFO info, ...) {
    static auto* const f = velmo::function<CURLcode(CURL*, CURLINFO, void*)>("curl_easy_getinfo");
    if (!f)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    CURLcode rc = f(c, info, va_arg(args, void*));
    va_end(args);
    return rc;
}
