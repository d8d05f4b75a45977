// Bottles: every bottle, native and Flatpak.
#include "paths.h"
#include "scan.h"

namespace velmo::readers {

void bottles(LauncherScan& scan) {
    scan.addChildren(path::join({scan.user.dataHome, "bottles/bottles"}), false);
    scan.addChildren(path::join({scan.user.home, ".var/app/com.usebottles.bottles/data/bottles/bottles"}), false);
}

} // namespace velmo::readers
