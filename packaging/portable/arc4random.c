// The portable program's arc4random, from getrandom (glibc 2.25). The static
// C++ runtime refers to it (std::random_device, which the program never
// makes), and glibc has it only since 2.36: defined here, the link takes this
// one and the program keeps to the glibc 2.35 floor.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>

uint32_t arc4random(void) {
    uint32_t value;
    unsigned char* at = (unsigned char*)&value;
    size_t left = sizeof value;
    while (left > 0) {
        ssize_t n = getrandom(at, left, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            abort();  // as glibc's own does when the kernel gives no randomness
        at += n;
        left -= (size_t)n;
    }
    return value;
}
