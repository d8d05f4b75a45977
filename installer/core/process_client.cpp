// The program's one HTTP client, from the build-time settings. Compiled into
// each executable with its own settings, so that a test build can talk to
// the loopback test service.
#include "http.h"
#include "service_settings.h"

namespace velmo {

const HttpClient& HttpClient::process() {
    static const HttpClient client({settings::serviceHost, settings::serviceCA, 60'000});
    return client;
}

} // namespace velmo
