#!/usr/bin/env bash
# Sources each program's completion script and completes a few words the way
# bash does on a Tab: COMP_WORDS and COMP_CWORD set, the function called.
set -euo pipefail
export LC_ALL=C
dir=${1:?usage: completion_test.sh <completions dir>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch photo.jpg photo2.jpg notes.txt

fail=0
# expect PROGRAM "WORDS ..." "COMPLETIONS" (the last word is the one completed)
expect() {
  local program=$1 line=$2 want=$3 got
  got=$(bash -c '
    source "$1/$2"
    read -ra COMP_WORDS <<<"$3"
    [[ $3 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    complete -p "$2" >/dev/null
    "_mottlekit_$2"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ "$dir" "$program" "$line")
  if [ "${got% }" != "${want% }" ]; then
    echo "$program: completing '$line' gave '${got% }', not '$want'"
    fail=1
  fi
}

expect photoreel "photoreel --qu" "--quality --quiet"
expect photoreel "photoreel --no-" "--no-autorotate"
expect photoreel "photoreel -o ph" "photo.jpg photo2.jpg"
expect photoreel "photoreel -q " ""
expect photoreel "photoreel -q 80 photo" "photo.jpg photo2.jpg"
expect pixelreel "pixelreel --ma" "--max-pixels"
expect indexreel "indexreel --de" "--delays"
expect scanreel "scanreel --st" "--stage"
expect scanreel "scanreel -J no" "notes.txt"
expect stillreel "stillreel --tr" "--transparent"
expect stillreel "stillreel --s" "--scale --size"
expect stillreel "stillreel -f 2 movie.swf -" "--antialias --cgi --frame --height --help --keep-going --max-frames \
--max-movie-bytes --max-pixels --max-tags --output --quiet --scale --size --transparent --verbose --version --width \
-C -H -P -V -W -a -f -h -o -q -s -v"
expect clickreel "clickreel --au" "--autoplay"
expect letterreel "letterreel --save" "--save-font"
exit $fail
