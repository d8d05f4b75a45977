// The portable build's fontconfig: the host's own library, opened when the
// first font is asked for, rather than a bundled copy that may not understand
// a newer host's configuration files. Without one (or without a function it
// should have) every call answers as fontconfig does when it finds nothing,
// so the page keeps Noto Sans and ImGui's own face, and nothing is printed.
// Only the functions font_fallback.cpp calls are here: a new one there fails
// this build's link until it is added.
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

namespace {

struct HostFontconfig {
    void* lib = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    // Never closed: the font files' patterns live as long as the process.
    template <class F>
    F* find(const char* name) const {
        return lib ? reinterpret_cast<F*>(dlsym(lib, name)) : nullptr;
    }
};

const HostFontconfig& host() {
    static const HostFontconfig h;
    return h;
}

} // namespace

// Each forwards to the host's function of its own name, or gives `absent`.
#define VELMO_FC_FORWARD(ret, name, absent, params, args)                     \
    extern "C" ret name params {                                              \
        static auto* const f = host().find<ret params>(#name);                \
        if (!f)                                                               \
            return absent;                                                    \
        return f args;                                                        \
    }
#define VELMO_FC_FORWARD_VOID(name, params, args)                             \
    extern "C" void name params {                                             \
        static auto* const f = host().find<void params>(#name);               \
        if (f)                                                                \
            f args;                                                           \
    }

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
