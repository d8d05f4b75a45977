/*
 * Looks texts up in one gettext domain; the functions that take args pass translation and English
 * on to formatTranslated.
 */
#include "translate.h"

#include <libintl.h>

#include <string>

namespace velmo {

const char* tr(const char* msgid) { return dgettext(textDomain, msgid); }

const char* trc(const char* context, const char* msgid) {
    // gettext's convention for a text with a context: context, EOT, text.
    std::string key = std::string(context) + '\004' + msgid;
    const char* found = dgettext(textDomain, key.c_str());
    // Without a translation dgettext returns the very pointer it was given, here into key, which
    // dies on return.
    return found == key.c_str() ? msgid : found;
}

std::string trf(const char* msgid, std::initializer_list<FormatArg> args) {
    return formatTranslated(tr(msgid), msgid, std::span(args.begin(), args.size()));
}

std::string trnf(const char* singular, const char* plural, unsigned long n, std::initializer_list<FormatArg> args) {
    // English takes the singular for 1 alone; 0 takes the plural.
    const char* english = n == 1 ? singular : plural;
    return formatTranslated(dngettext(textDomain, singular, plural, n), english, std::span(args.begin(), args.size()));
}

} // namespace velmo
