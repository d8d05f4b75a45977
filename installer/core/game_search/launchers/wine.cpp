// Plain Wine: $WINEPREFIX, ~/.wine and PlayOnLinux's prefixes.
#include "paths.h"
#include "scan.h"

namespace velmo::readers {

void wine(LauncherScan& scan) {
    scan.add(scan.absolute(scan.user.winePrefix), true);
    scan.add(path::join({scan.user.home, ".wine"}), false);
    scan.addChildren(path::join({scan.user.home, ".PlayOnLinux/wineprefix"}), false);
}

} // namespace velmo::readers
