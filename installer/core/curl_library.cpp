// libcurl, opened when the first request is made rather than when the
// program starts: with its TLS, HTTP/2, IDN, SSH, Kerberos and LDAP libraries
// it is about 30 of the window's 90 libraries, and loading them (and setting
// up OpenSSL) would come before the window's first frame. One that cannot be
// opened fails each request with a sentence that names it (curlLibraryError).
// Only the functions the core calls are here: a new one fails the link
// until it is added.
#define CURL_DISABLE_TYPECHECK  // the forwarders below define the functions the checks wrap
#include "curl_library.h"

#include "opened_library.h"
#include "translate.h"

#include <cstdarg>
#include <curl/curl.h>

namespace velmo {

namespace {

#ifndef VELMO_CURL_SONAME
#define VELMO_CURL_SONAME "libcurl.so.4"  // a test names one that is not there
#endif

// Set up where it is opened: libcurl's global set-up is done before any handle exists.
struct Curl {
    OpenedLibrary lib{VELMO_CURL_SONAME};
    Curl() {
        using Init = CURLcode(long);
        if (Init* init = lib.find<Init>("curl_global_init"))
            init(CURL_GLOBAL_DEFAULT);
        else if (lib.opened())
            lib.refuse(std::string(lib.soname()) + ": curl_global_init is missing");
    }
};

const OpenedLibrary& library() {
    static const Curl curl;
    return curl.lib;
}

} // namespace

Error curlLibraryError() {
    const OpenedLibrary& lib = library();
    if (lib.opened())
        return {};
    // TRANSLATORS: %s is a library's file name, libcurl.so.4; the system's reason follows, joined as in "%1$s: %2$s".
    return lib.failed(trf("the installer's network library %s can't be loaded, reinstall the installer", {lib.soname()}));
}

} // namespace velmo

#define VELMO_CURL_FORWARD(ret, name, absent, params, args) VELMO_FORWARD(velmo::library(), ret, name, absent, params, args)
#define VELMO_CURL_FORWARD_VOID(name, params, args) VELMO_FORWARD_VOID(velmo::library(), name, params, args)

VELMO_CURL_FORWARD(CURL*, curl_easy_init, nullptr, (), ())
VELMO_CURL_FORWARD_VOID(curl_easy_cleanup, (CURL * c), (c))
VELMO_CURL_FORWARD(CURLcode, curl_easy_perform, CURLE_FAILED_INIT, (CURL * c), (c))
VELMO_CURL_FORWARD(const char*, curl_easy_strerror, "libcurl is missing", (CURLcode code), (code))
VELMO_CURL_FORWARD(curl_slist*, curl_slist_append, nullptr, (curl_slist * l, const char* s), (l, s))
VELMO_CURL_FORWARD_VOID(curl_slist_free_all, (curl_slist * l), (l))
VELMO_CURL_FORWARD(curl_version_info_data*, curl_version_info, nullptr, (CURLversion v), (v))
VELMO_CURL_FORWARD(time_t, curl_getdate, -1, (const char* p, const time_t* unused), (p, unused))

// libcurl's own declarations end the named parameters with an enum, which a
// call passes as the int it promotes to on every ABI; clang warns that the
// standard leaves va_start on such a parameter undefined.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The one value after the option, of the type the option's number says.
extern "C" CURLcode curl_easy_setopt(CURL* c, CURLoption option, ...) {
    using Long = CURLcode(CURL*, CURLoption, long);
    using Pointer = CURLcode(CURL*, CURLoption, void*);
    using Function = CURLcode(CURL*, CURLoption, void (*)());
    using Offset = CURLcode(CURL*, CURLoption, curl_off_t);
    static auto* const f = velmo::library().find<void>("curl_easy_setopt");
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
    static auto* const f = velmo::library().find<CURLcode(CURL*, CURLINFO, void*)>("curl_easy_getinfo");
    if (!f)
        return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    CURLcode rc = f(c, info, va_arg(args, void*));
    va_end(args);
    return rc;
}

#ifdef __clang__
#pragma clang diagnostic pop
#endif
