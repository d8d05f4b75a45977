// fontconfig, opened when the first face beyond Noto Sans is looked for
// rather than when the program starts: a page in a Latin or Cyrillic script
// never needs it, and loading it (with FreeType, libpng and their libraries)
// would come before the window's first frame. The portable build opens the
// host's own library this way too, rather than bundling a copy that may not
// understand a newer host's configuration files. Without one (or without a
// function it should have) every call answers as fontconfig does when it
// finds nothing, so the page keeps Noto Sans and ImGui's own face; the
// package depends on it by name (packaging/CMakeLists.txt), and the portable
// build's hosts may lack it, so nothing is printed. Only the functions
// font_fallback.cpp calls are here: a new one there fails the link until it
// is added.
#include "opened_library.h"

#include <fontconfig/fontconfig.h>

namespace {

const velmo::OpenedLibrary& fontconfig() {
    static const velmo::OpenedLibrary lib("libfontconfig.so.1");
    return lib;
}

} // namespace

#define VELMO_FC_FORWARD(ret, name, absent, params, args) VELMO_FORWARD(fontconfig(), ret, name, absent, params, args)
#define VELMO_FC_FORWARD_VOID(name, params, args) VELMO_FORWARD_VOID(fontconfig(), name, params, args)

VELMO_FC_FORWARD(FcConfig*, FcInitLoadConfigAndFonts, nullptr, (), ())
VELMO_FC_FORWARD_VOID(FcConfigDestroy, (FcConfig * c), (c))
VELMO_FC_FORWARD(FcPattern*, FcPatternCreate, nullptr, (), ())
VELMO_FC_FORWARD_VOID(FcPatternDestroy, (FcPattern * p), (p))
VELMO_FC_FORWARD_VOID(FcFontSetDestroy, (FcFontSet * s), (s))
VELMO_FC_FORWARD(FcBool, FcPatternAddString, FcFalse, (FcPattern * p, const char* o, const FcChar8* s), (p, o, s))
VELMO_FC_FORWARD(FcBool, FcPatternAddBool, FcFalse, (FcPattern * p, const char* o, FcBool b), (p, o, b))
VELMO_FC_FORWARD(FcBool, FcConfigSubstitute, FcFalse, (FcConfig * c, FcPattern* p, FcMatchKind k), (c, p, k))
VELMO_FC_FORWARD_VOID(FcDefaultSubstitute, (FcPattern * p), (p))
VELMO_FC_FORWARD(FcFontSet*, FcFontSort, nullptr,
                 (FcConfig * c, FcPattern* p, FcBool trim, FcCharSet** csp, FcResult* r), (c, p, trim, csp, r))
VELMO_FC_FORWARD(FcResult, FcPatternGetCharSet, FcResultNoMatch, (const FcPattern* p, const char* o, int n, FcCharSet** c),
                 (p, o, n, c))
VELMO_FC_FORWARD(FcBool, FcCharSetHasChar, FcFalse, (const FcCharSet* c, FcChar32 ch), (c, ch))
VELMO_FC_FORWARD(FcResult, FcPatternGetString, FcResultNoMatch, (const FcPattern* p, const char* o, int n, FcChar8** s),
                 (p, o, n, s))
VELMO_FC_FORWARD(FcResult, FcPatternGetBool, FcResultNoMatch, (const FcPattern* p, const char* o, int n, FcBool* b),
                 (p, o, n, b))
VELMO_FC_FORWARD(FcResult, FcPatternGetInteger, FcResultNoMatch, (const FcPattern* p, const char* o, int n, int* i),
                 (p, o, n, i))
