#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build tree into a temporary prefix and checks what a user gets: the
# programs in bin/ answering --version and --help, a manual page in share/man/man1/
# for every program there, every page there rendering without a warning (groff,
# and man when it is installed), the user's documentation with the pictures README
# shows, the completions, and brennock rendering through the audio module it loads
# from the installed tree and playing through its sound device module.
#
# Usage: check_install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2

prefix=$(mktemp -d)
samples=$(mktemp -d)
trap 'rm -rf "$prefix" "$samples"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# expect STATUS OUTPUT COMMAND...: the command's status and its whole standard output.
expect() {
    local status=$1 output=$2 got=0 printed
    shift 2
    printed=$("$@" 2>&1) || got=$?
    [ "$got" -eq "$status" ] || fail "'${*#"$prefix"/}' exited with $got, not $status"
    [ "$printed" = "$output" ] || fail "'${*#"$prefix"/}' printed: $printed"
}

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || {
    cat "$prefix.log"
    rm -f "$prefix.log"
    echo "FAIL: cmake --install"
    exit 1
}
rm -f "$prefix.log"
echo "Installed into $prefix:"
(cd "$prefix" && find . -type f | sort)

bin=$prefix/bin
man1=$prefix/share/man/man1
for program in kestrum tolvane mid2mus brennock; do
    [ -x "$bin/$program" ] || fail "bin/$program is missing or not executable"
done
for program in kestrum tolvane mid2mus brennock; do
    expect 0 "$program $version" "$bin/$program" --version
done
usage=$("$bin/kestrum" --help) || true
[ "$usage" = "$("$bin/kestrum")" ] && [[ $usage == *"Usage:"* ]] || fail "kestrum --help is not its usage text"
usage=$("$bin/tolvane" --help) || true
[ "$usage" = "$("$bin/tolvane")" ] && [[ $usage == *"Usage:"* ]] || fail "tolvane --help is not its usage text"
expect 0 "Usage: mid2mus input.mid output.mus" "$bin/mid2mus" --help
expect 0 "brennock $version" "$bin/brennock" --version

# brennock finds its audio module (AdPlug and libsndfile) from its own executable.
"$build/tools/make_samples" "$samples" >/dev/null
(cd "$samples/spear" && "$bin/brennock" render sod:0 ../heard.wav >/dev/null) ||
    fail "the installed brennock cannot render"
[ -s "$samples/heard.wav" ] || fail "the installed brennock wrote no WAV file"
# And its sound device module (SDL2), on SDL's disk driver.
(cd "$samples/spear" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=../played.raw SDL_DISKAUDIODELAY=0 \
    "$bin/brennock" play sod:0 >/dev/null) || fail "the installed brennock cannot play"
[ -s "$samples/played.raw" ] || fail "the installed brennock played nothing"

for program in "$bin"/*; do
    name=${program##*/}
    [ -f "$man1/$name.1" ] || fail "no manual page share/man/man1/$name.1 for bin/$name"
done

command -v groff >/dev/null || fail "groff is not installed (Debian package groff-base): the pages cannot be checked"
pages=0
for page in "$man1"/*; do
    [ -e "$page" ] || continue
    pages=$((pages + 1))
    name=${page##*/}
    source=$(cat -- "$page")
    for section in NAME SYNOPSIS DESCRIPTION '"EXIT STATUS"' FILES EXAMPLES; do
        grep -q -x "\.SH $section" <<<"$source" || fail "$name has no section $section"
    done
    if command -v groff >/dev/null; then
        warnings=$(groff -man -ww -z <<<"$source" 2>&1) || fail "groff failed on $name"
        [ -z "$warnings" ] || fail "groff warns about $name: $warnings"
    fi
    if command -v man >/dev/null; then
        warnings=$(MAN_KEEP_STDERR=1 MANWIDTH=80 man --warnings=w -l -- "$page" 2>&1 >/dev/null) || fail "man -l failed on $name"
        [ -z "$warnings" ] || fail "man -l warns about $name: $warnings"
    fi
done
[ "$pages" -ge 4 ] || fail "only $pages manual pages in share/man/man1"

# The user's documentation, without the licence (a package carries it in its copyright
# file), and the completions where bash-completion looks for them.
for file in doc/brennock/README.md doc/brennock/CHANGELOG.md bash-completion/completions/brennock \
    bash-completion/completions/kestrum; do
    [ -f "$prefix/share/$file" ] || fail "share/$file is missing"
done
[ ! -e "$prefix/share/doc/brennock/LICENSE" ] || fail "share/doc/brennock/LICENSE is installed"
# README's pictures beside it, where its links look for them.
pictures=0
while IFS= read -r picture; do
    pictures=$((pictures + 1))
    [ -f "$prefix/share/doc/brennock/$picture" ] || fail "README.md shows $picture, which is not installed beside it"
done < <(grep -oE '!\[[^]]*\]\([^)]+\)' "$prefix/share/doc/brennock/README.md" | sed -E 's/.*\(([^)]+)\)$/\1/')
[ "$pictures" -gt 0 ] || fail "the installed README.md shows no picture"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "$pages manual pages render without warnings; the programs answer --version $version and --help"
