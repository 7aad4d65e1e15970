#!/bin/bash
# Checks what the install adds for the desktop with the ecosystem's own
# validators, and that versions, manual pages and completion match the
# programs as built.
#   check-metadata.sh SOURCE_DIR BUILD_DIR VERSION
set -u
source_dir=$1 build_dir=$2 version=$3
packaging=$source_dir/packaging
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

declare -A program=(
    [vortane-lintra]=$build_dir/src/app/vortane-lintra
    [vortane-lintra-cli]=$build_dir/cli/vortane-lintra-cli
    [vortane-lintra-tuio]=$build_dir/tuio/vortane-lintra-tuio
)

# Menu entry and AppStream metadata.
desktop-file-validate "$packaging/desktop/com.vortane.Lintra.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$build_dir/packaging/com.vortane.Lintra.metainfo.xml" || fail "appstreamcli validate"

# One version everywhere: the programs, the newest release of the metadata
# and the newest entry of the package's changelog.
for name in "${!program[@]}"; do
    answer=$("${program[$name]}" --version 2>&1) || fail "$name --version exits with $?"
    [ "$answer" = "$name $version" ] || fail "$name --version says \"$answer\", not \"$name $version\""
done
release=$(grep -o -m1 '<release version="[^"]*"' "$build_dir/packaging/com.vortane.Lintra.metainfo.xml" | cut -d'"' -f2)
[ "$release" = "$version" ] || fail "the metainfo's newest release is $release, not $version"
entry=$(head -n1 "$packaging/debian/changelog" | sed -n 's/^vortane-lintra (\([^)]*\)).*/\1/p')
[ "$entry" = "$version-1" ] || fail "the changelog's newest entry is $entry, not $version-1"

# Manual pages: render without warnings and name every option the program
# itself lists in its help.
for name in "${!program[@]}"; do
    page=$build_dir/packaging/man/$name.1
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$name.1: $warnings"
    help=$("${program[$name]}" --help 2>&1)
    options=$(grep -oE '(^|[ [|,])--?[a-z][a-z-]*' <<<"$help" | grep -oE -- '--?[a-z][a-z-]*' | sort -u)
    [ -n "$options" ] || fail "$name --help lists no options"
    for option in $options; do
        grep -qF -- "${option//-/\\-}" "$page" || fail "$name.1 does not describe $option (see $name --help)"
    done
done

# Completion: the commands and options come from the CLI's help; serial
# numbers from its list.
completion=$(PATH="$build_dir/cli:$PATH" bash -c '
    source "$1"
    complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _vortane_lintra_cli; echo "${COMPREPLY[*]}"; }
    echo "commands: $(complete_words vortane-lintra-cli "")"
    echo "options: $(complete_words vortane-lintra-cli --sim)"
    echo "serials: $(complete_words vortane-lintra-cli --simulate 2 get "")"
' _ "$packaging/completion/vortane-lintra-cli")
for expected in "commands: list get set watch" "options: --simulate --simulate-broken --simulate-state" "serials: 02"; do
    grep -q -- "^$expected" <<<"$completion" || fail "completion: expected \"$expected\", got: $completion"
done

exit $failed
