#!/usr/bin/env bash
# Checks that every file from the system that a build used comes from a Debian package that
# tools/setup.sh installs, from what those packages depend on, or from the base system
# (Essential and required packages): so that a package this machine happens to have cannot hide
# a missing install step. Fails naming each file and its package.
#
#   tools/check-deps.sh [--cache FILE] BUILD_DIR...
#
# What a build used, as the build itself recorded it:
#   - the headers in the compilers' dependency files (*.o.d),
#   - the files each link read (link-deps/*.d, written by the linker; see CMakeLists.txt),
#   - the other inputs the build rules name (build.make prerequisites, e.g. the embedded font),
#   - the compilers, make, cmake, cpack, ctest, pkg-config and the project's own file settings
#     (VELMO_*: the font, rsvg-convert) of the build's CMake cache,
# and the programs the tests and benchmarks start by name (below).
# dpkg's answers are cached in FILE (default BUILD_DIR/dpkg-owners.cache) until dpkg's database changes.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Started by name from PATH: tests/window (Xvfb, weston, xdotool), tests/package (dpkg-deb,
# desktop-file-validate, appstreamcli, lintian, man; cpack runs file and dpkg-shlibdeps), the build (awk and
# gzip, for the package's files), bench/install_bench (curl, unzip), tests/cli (dbus-daemon), bench/input_bench
# (the system's own python3, for GTK 3's page through python3-gi, whatever else PATH holds).
programs=(Xvfb weston xdotool dpkg-deb file dpkg-shlibdeps desktop-file-validate appstreamcli lintian man awk gzip
          curl unzip dbus-daemon /usr/bin/python3)

cache=
[ "${1:-}" = --cache ] && { cache=$2; shift 2; }
[ $# -ge 1 ] || { echo "usage: check-deps.sh [--cache FILE] BUILD_DIR..." >&2; exit 2; }
cache=${cache:-$1/dpkg-owners.cache}
for dir in "$@"; do
  [ -f "$dir/CMakeCache.txt" ] || { echo "check-deps: $dir is not a configured build folder" >&2; exit 2; }
  compgen -G "$dir/link-deps/*.d" >/dev/null \
    || { echo "check-deps: $dir has no link dependency files: build it first" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ours=(-e "$root/")  # the project's own sources and build folders
for dir in "$@"; do ours+=(-e "$(realpath "$dir")/"); done

# --- the files used ---------------------------------------------------------------------------------
{
  for dir in "$@"; do
    find "$dir" \( -name '*.o.d' -o -path "$dir/link-deps/*.d" \) -type f -print0 | xargs -0 -r cat \
      | tr -s ' \\\t' '\n\n\n' | sed 's/:$//'  # (targets and phony targets end in ":")
    find "$dir" -name build.make -type f -print0 | xargs -0 -r cat \
      | awk '/^[^#\t$]/ && index($0, ": /") { print substr($0, index($0, ": /") + 2) }'
    sed -nE 's#^(CMAKE_(C|CXX|ASM)_COMPILER|CMAKE_AR|CMAKE_MAKE_PROGRAM|CMAKE_(CPACK_|CTEST_)?COMMAND|PKG_CONFIG_EXECUTABLE|VELMO_[A-Z0-9_]+):(FILEPATH|INTERNAL)=(/.*)$#\5#p' \
      "$dir/CMakeCache.txt"
  done
} | grep -E '^/(usr|bin|sbin|lib|lib32|lib64|libx32|etc|opt)/' | grep -v -F "${ours[@]}" | sort -u >"$work/raw"

missing=()
for p in "${programs[@]}"; do
  if path=$(command -v "$p"); then echo "$path"; else missing+=("$p"); fi
done >>"$work/raw"

# Lexically cleaned paths (the linker's ../../.. included), and where their symbolic links lead.
xargs -d '\n' -r realpath -s -m -- <"$work/raw" | sort -u >"$work/files"
xargs -d '\n' -r realpath -m -- <"$work/files" | paste -d '\t' "$work/files" - >"$work/resolved"

# --- which package owns each file (dpkg -S, cached) --------------------------------------------------
[ -f "$cache" ] && [ "$cache" -nt /var/lib/dpkg/status ] || : >"$cache"
# With a merged /usr, dpkg may know a file under /lib when it was found under /usr/lib, or the other way.
alias_of() { sed -E 's#^/usr/(bin|sbin|lib|lib32|lib64|libx32)/#/\1/#; t; s#^/(bin|sbin|lib|lib32|lib64|libx32)/#/usr/\1/#'; }
lookup() {  # paths on stdin that the cache lacks: one dpkg -S for all, answers appended as "path<TAB>owners"
  local paths q
  paths=$(sort -u | grep -v -x -F -f <(cut -f1 "$cache") || true)
  [ -n "$paths" ] || return 0
  q=$(printf '%s\n' "$paths"; printf '%s\n' "$paths" | alias_of)
  printf '%s\n' "$q" | xargs -d '\n' dpkg-query -S 2>/dev/null \
    | awk -v want="$paths" '
        BEGIN { n = split(want, w, "\n"); for (i = 1; i <= n; i++) asked[w[i]] = 1 }
        /^diversion / { next }
        { i = index($0, ": /"); owners = substr($0, 1, i - 1); path = substr($0, i + 2)
          gsub(/:[a-z0-9_]+/, "", owners); gsub(/ /, "", owners); found[path] = owners }
        END {
          for (p in asked) {
            a = p; if (!sub(/^\/usr\//, "/", a)) a = "/usr" p
            o = (p in found) ? found[p] : (a in found) ? found[a] : "-"
            print p "\t" o
          }
        }' >>"$cache"
}
cut -f1,2 "$work/resolved" | tr '\t' '\n' | lookup
owner() { awk -F '\t' 'NR == FNR { o[$1] = $2; next } { print $0 "\t" o[$1] "\t" o[$2] }' "$cache" -; }

# --- the packages allowed: tools/setup.sh's list, the base system, and what they depend on ----------
bash "$root/tools/setup.sh" --list >"$work/roots" && [ -s "$work/roots" ] \
  || { echo "check-deps: tools/setup.sh --list gave no packages" >&2; exit 2; }
dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Essential}\t${Priority}\t${Pre-Depends}, ${Depends}\t${Provides}\n' \
  | awk -F '\t' '
      NR == FNR { root[$1] = 1; next }
      $1 !~ /^ii/ { next }
      { pkg = $2; installed[pkg] = 1; deps[pkg] = $5
        if ($3 == "yes" || $4 == "required") root[pkg] = 1
        n = split($6, pr, /, */)
        for (i = 1; i <= n; i++) { v = pr[i]; sub(/ .*/, "", v); if (v != "") prov[v] = prov[v] " " pkg } }
      END {
        for (p in root) if (p in installed) { queue[++tail] = p; seen[p] = 1 }
        for (head = 1; head <= tail; head++) {
          n = split(deps[queue[head]], d, /, *|[ ]*\|[ ]*/)
          for (i = 1; i <= n; i++) {
            name = d[i]; sub(/[ (].*/, "", name); sub(/:.*/, "", name)
            if (name == "") continue
            m = split(name " " prov[name], cands, / +/)
            for (j = 1; j <= m; j++) {
              c = cands[j]
              if (c != "" && (c in installed) && !(c in seen)) { seen[c] = 1; queue[++tail] = c }
            }
          }
        }
        for (p in seen) print p
      }' "$work/roots" - | sort >"$work/allowed"

# --- the verdict --------------------------------------------------------------------------------------
# A file passes when its owner is allowed; a file no package owns (an alternatives link, say) is judged
# by where it leads.
owner <"$work/resolved" | awk -F '\t' '
    NR == FNR { ok[$1] = 1; next }
    function allowed(owners,   n, o, i) { n = split(owners, o, ","); for (i = 1; i <= n; i++) if (o[i] in ok) return 1; return 0 }
    {
      file = $1; target = $2; o = $3; t = $4
      if (o != "-" && o != "") { if (!allowed(o)) print file " (" o ")"; next }
      if (t != "-" && t != "") { if (!allowed(t)) print file " -> " target " (" t ")"; next }
      print file " (no package owns it)"
    }' "$work/allowed" - >"$work/bad"

for p in "${missing[@]}"; do echo "$p (a program the tests start; not installed)"; done >>"$work/bad"
count=$(wc -l <"$work/files")
if [ -s "$work/bad" ]; then
  echo "DEPENDENCY CHECK FAILED: these files the build used come from packages tools/setup.sh does not install:"
  sed 's/^/  /' "$work/bad"
  exit 1
fi
echo "dependency check: all $count system files the build used come from tools/setup.sh's packages"
