# Puts together the package's copyright file in Debian's machine-readable
# format: our own header and stanza as written, our licence's text from
# LICENSE, and the stanzas of each Debian package whose files the executable
# embeds or links statically, taken from that package's own copyright file.
#
#   awk -f copyright.awk part=head copyright-head \
#       part=license name=Expat LICENSE \
#       part=package prefix=noto/ comment="…" /usr/share/doc/fonts-noto-core/copyright …
#
# A package's stanzas keep their text; their file patterns get the prefix (a
# stanza's patterns name that package's files, not ours) and, unless they have
# one, the comment. Stanzas for the package's debian/ folder, which nothing of
# ours contains, are left out, and so are licences no stanza names. Where two
# sources define the same licence name, the first definition stands.
BEGIN { RS = ""; FS = "\n" }

part == "head" { print; print ""; next }

# LICENSE: the licence's text from the paragraph that grants it on, one
# leading space per line and " ." between paragraphs, as the format asks.
part == "license" {
    if ($1 ~ /^Permission/) granting = 1
    if (!granting) next
    if (!(name in licenses)) { order[++count] = name; licenses[name] = "License: " name "\n"; used[name] = 1 }
    else licenses[name] = licenses[name] " .\n"
    for (i = 1; i <= NF; i++) licenses[name] = licenses[name] " " $i "\n"
    next
}

part == "package" && /^Format:/ { next }    # the package's header
part == "package" && /^Files:/ { files_stanza(); next }
part == "package" && /^License:/ {          # a licence's text, named by stanzas
    name = value(1)
    if (!(name in licenses)) { order[++count] = name; licenses[name] = $0 "\n" }
    next
}

# The value of the field on line i, its continuation lines left out.
function value(i,   v) { v = $i; sub(/^[^:]*:[ \t]*/, "", v); return v }

function files_stanza(   patterns, n, p, i, out, rest, has_comment, names, k) {
    patterns = value(1)
    for (i = 2; i <= NF && $i ~ /^[ \t]/; i++) patterns = patterns " " $i
    n = split(patterns, p, /[ \t]+/)
    out = ""
    for (k = 1; k <= n; k++) {
        if (p[k] == "") continue
        if (p[k] ~ /^debian\//) return
        out = out (out == "" ? "" : " ") prefix p[k]
    }
    rest = ""
    for (; i <= NF; i++) {
        rest = rest $i "\n"
        if ($i ~ /^Comment:/) has_comment = 1
        if ($i ~ /^License:/) {
            n = split(value(i), names, /[ \t]+(or|and)[ \t]+|,[ \t]*/)
            for (k = 1; k <= n; k++) used[names[k]] = 1
        }
    }
    printf "Files: %s\n%s", out, rest
    if (!has_comment && comment != "") print "Comment: " comment
    print ""
}

END {
    for (i = 1; i <= count; i++)
        if (used[order[i]]) { printf "%s%s", sep, licenses[order[i]]; sep = "\n" }
}
