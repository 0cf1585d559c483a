#!/bin/bash
# Completes trimvane-cli command lines with the bash completion the package
# installs and compares the offers.
#
# usage: completion_test.sh COMPLETION_FILE TRIMVANE_CLI
set -u
completion_file=$1
cli=$(realpath "$2")
helpers=/usr/share/bash-completion/bash_completion
if [[ ! -r $helpers ]]; then
    echo "SKIP: bash-completion is not installed (scripts/bootstrap.sh installs it)"
    exit 77
fi
# shellcheck disable=SC1090
source "$helpers"
# shellcheck disable=SC1090
source "$completion_file"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir sub
touch a.jpg B.JPG c.Png d.gif e.bmp h.JpG f.jpeg g.txt noext 'with space.gif'

failures=0
# The offers for a command line whose last word is being completed, one a
# line, sorted.
offers() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _trimvane_cli "$cli" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}
expect() {
    local name=$1 want=$2
    shift 2
    local got
    got=$(offers "$@")
    if [[ $got != "$want" ]]; then
        echo "FAIL: $name: '$*'"
        echo "  want: $(echo "$want" | tr '\n' ' ')"
        echo "  got:  $(echo "$got" | tr '\n' ' ')"
        failures=$((failures + 1))
    fi
}

images=$'B.JPG\na.jpg\nc.Png\nd.gif\ne.bmp\nh.JpG\nsub\nwith space.gif'
expect "files of the four types in any case, and folders" "$images" trimvane-cli -o out ""
expect "after --, only files even for names like options" "$images" trimvane-cli -o out -- ""
expect "-o takes a folder" $'sub' trimvane-cli -o ""
expect "--output takes a folder" $'sub' trimvane-cli --output s
expect "--optipng takes any file" $'B.JPG\na.jpg\nc.Png\nd.gif\ne.bmp\nf.jpeg\ng.txt\nh.JpG\nnoext\nsub\nwith space.gif' trimvane-cli --optipng ""
expect "--tree-root takes a folder" $'sub' trimvane-cli -o out --tree-root ""
expect "--files-from takes any file" $'B.JPG\na.jpg\nc.Png\nd.gif\ne.bmp\nf.jpeg\ng.txt\nh.JpG\nnoext\nsub\nwith space.gif' trimvane-cli -o out --files-from ""
expect "-q takes a number: nothing to offer" "" trimvane-cli -q ""
expect "-e takes a pattern: nothing to offer" "" trimvane-cli -o out -e ""
expect "-j takes a number: nothing to offer" "" trimvane-cli -o out -j ""
expect "after an option without a value, files again" "$images" trimvane-cli --json ""
expect "a partial option" $'--in-place' trimvane-cli --in

# Every option --help lists is offered (by its long name when it has one,
# as bash-completion does).
all=$(offers trimvane-cli -)
while read -r option; do
    if ! grep -qxF -- "$option" <<<"$all"; then
        echo "FAIL: option $option of --help is not offered"
        failures=$((failures + 1))
    fi
done < <("$cli" --help | sed -n -E 's/^  (-[^ ,]+, )?(-[^ ,]+).*/\2/p')

if ((failures)); then exit 1; fi
echo "ok: completion"
