// The program's one HTTP client, from the build-time settings. Compiled into
// each executable with its own settings, so that a test build can talk to
// the loopback test service.
#include "http.h"
#include "service_settings.h"

#include <cstdlib>

namespace velmo {

namespace {

// The build's CA for the service. The loopback test build lets its tests name
// a copy (one that a user they drop to can read); the program as shipped never
// reads the variable.
const char* serviceCA() {
#ifdef VELMO_CA_FROM_ENVIRONMENT
    if (const char* copy = std::getenv("VELMO_TEST_SERVICE_CA"); copy && *copy)
        return copy;
#endif
    return settings::serviceCA;
}

} // namespace

const HttpClient& HttpClient::process() {
    static const HttpClient client({settings::serviceHost, serviceCA(), 60'000});
    return client;
}

} // namespace velmo
