// libzip, opened when the first archive is read rather than when the program
// starts: it brings OpenSSL's libcrypto (for encrypted archives, which the
// installer never reads), and loading that would come before the window's
// first frame. One that cannot be opened fails each archive with a sentence
// that names it (zipLibraryError). Only the functions zip_archive.cpp calls
// are here: a new one fails the link until it is added.
#include "zip_library.h"

#include "opened_library.h"
#include "translate.h"

#include <zip.h>

namespace velmo {

namespace {

// The build names the library it compiled against; a test names one that is not there.
const OpenedLibrary& library() {
    static const OpenedLibrary lib(VELMO_ZIP_SONAME);
    return lib;
}

} // namespace

Error zipLibraryError() {
    const OpenedLibrary& lib = library();
    if (lib.opened())
        return {};
    // TRANSLATORS: %s is a library's file name, libzip.so.5; the system's reason follows, joined as in "%1$s: %2$s".
    return lib.failed(trf("the installer's archive library %s can't be loaded, reinstall the installer", {lib.soname()}));
}

} // namespace velmo

#define VELMO_ZIP_FORWARD(ret, name, absent, params, args) VELMO_FORWARD(velmo::library(), ret, name, absent, params, args)
#define VELMO_ZIP_FORWARD_VOID(name, params, args) VELMO_FORWARD_VOID(velmo::library(), name, params, args)

VELMO_ZIP_FORWARD_VOID(zip_error_init, (zip_error_t * e), (e))
VELMO_ZIP_FORWARD_VOID(zip_error_fini, (zip_error_t * e), (e))
VELMO_ZIP_FORWARD(const char*, zip_error_strerror, "libzip is missing", (zip_error_t * e), (e))
VELMO_ZIP_FORWARD(zip_source_t*, zip_source_buffer_create, nullptr,
                  (const void* data, zip_uint64_t size, int freep, zip_error_t* e), (data, size, freep, e))
VELMO_ZIP_FORWARD(zip_source_t*, zip_source_filep_create, nullptr,
                  (FILE * f, zip_uint64_t start, zip_int64_t length, zip_error_t* e), (f, start, length, e))
VELMO_ZIP_FORWARD_VOID(zip_source_free, (zip_source_t * s), (s))
VELMO_ZIP_FORWARD(zip_t*, zip_open_from_source, nullptr, (zip_source_t * s, int flags, zip_error_t* e), (s, flags, e))
VELMO_ZIP_FORWARD_VOID(zip_discard, (zip_t * z), (z))
VELMO_ZIP_FORWARD(const char*, zip_strerror, "libzip is missing", (zip_t * z), (z))
VELMO_ZIP_FORWARD(zip_int64_t, zip_get_num_entries, 0, (zip_t * z, zip_flags_t flags), (z, flags))
VELMO_ZIP_FORWARD(const char*, zip_get_name, nullptr, (zip_t * z, zip_uint64_t i, zip_flags_t flags), (z, i, flags))
VELMO_ZIP_FORWARD(int, zip_file_get_external_attributes, -1,
                  (zip_t * z, zip_uint64_t i, zip_flags_t flags, zip_uint8_t* opsys, zip_uint32_t* attributes),
                  (z, i, flags, opsys, attributes))
VELMO_ZIP_FORWARD_VOID(zip_stat_init, (zip_stat_t * st), (st))
VELMO_ZIP_FORWARD(int, zip_stat_index, -1, (zip_t * z, zip_uint64_t i, zip_flags_t flags, zip_stat_t* st),
                  (z, i, flags, st))
VELMO_ZIP_FORWARD(zip_file_t*, zip_fopen_index, nullptr, (zip_t * z, zip_uint64_t i, zip_flags_t flags), (z, i, flags))
VELMO_ZIP_FORWARD(zip_int64_t, zip_fread, -1, (zip_file_t * f, void* buf, zip_uint64_t n), (f, buf, n))
VELMO_ZIP_FORWARD(const char*, zip_file_strerror, "libzip is missing", (zip_file_t * f), (f))
VELMO_ZIP_FORWARD(int, zip_fclose, -1, (zip_file_t * f), (f))
