// The portable build's libzip: linked, as its folder's assembly
// (packaging/portable/bundle.sh) follows the program's own links to the
// libraries it bundles.
#include "zip_library.h"

namespace velmo {

Error zipLibraryError() { return {}; }

} // namespace velmo
