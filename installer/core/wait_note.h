// The service's last request to be left alone (a 429 answer's Retry-After),
// kept so that an unattended update does not ask it again before then. It is
// a note in the user's cache folder, not a setting: losing it costs one early
// request at most, and the settings file stays the player's choices only.
#pragma once

#include "result.h"

#include <string>

namespace velmo {

// $XDG_CACHE_HOME/VelmoUI Installer/retry-after; $HOME/.cache instead when
// that variable is unset or relative, as the XDG base directory rules say.
Result<std::string> waitNotePath();

// Notes that host asked to wait until the Unix time until. A note that can't
// be written is dropped: it only spares the service a request.
void NoteWait(const std::string& host, long long until);

// Notes the wait e (or an error it wraps) asks for, if any, from the Unix time now.
void NoteWaitOf(const std::string& host, const Error& e, long long now);

// The seconds host still asked to wait at the Unix time now: 0 when no note
// names it, or its time has passed. A damaged note counts as none, and no
// note keeps an update away for more than a week (a clock set back).
long long RemainingWait(const std::string& host, long long now);

} // namespace velmo
