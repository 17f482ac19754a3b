#!/usr/bin/env bash
# Which Debian mirror scripts/test-fresh takes from apt's sources files: the
# one of the bookworm suite itself, in deb822 and one-line form.
# usage: mirror_test.sh PATH-TO-test-fresh
set -u
script=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/korvan-mirror-test.XXXXXX")
trap 'rm -rf "$dir"' EXIT
failed=0

# name | sources files, first to last ("file=content", contents as for
# printf %b, files apart by ";;") | the mirror expected, or nothing
cases=(
  "security and updates stanzas around the release one|a.sources=Types: deb\nURIs: http://sec/debian-security\nSuites: bookworm-security\n\nTypes: deb\nURIs: http://m/debian\nSuites: bookworm-updates bookworm\nComponents: main\n|http://m/debian"
  "a disabled stanza and a source-only one are passed over|a.sources=Types: deb\nURIs: http://off/debian\nSuites: bookworm\nEnabled: no\n\nTypes: deb-src\nURIs: http://src/debian\nSuites: bookworm\n\n# the mirror\nTypes: deb deb-src\nURIs: http://m/debian http://second/debian\nSuites: bookworm\n|http://m/debian"
  "the last stanza needs no blank line after it|a.sources=Types: deb\nURIs: http://m/debian\nSuites: bookworm|http://m/debian"
  "one-line form with options, comments and other suites|sources.list=# deb http://old/debian bookworm main\ndeb http://sec/debian-security bookworm-security main\ndeb-src http://src/debian bookworm main\ndeb [arch=amd64 signed-by=/k.gpg] http://m/debian bookworm main  # release\n|http://m/debian"
  "the first file that names the suite wins|sources.list=deb http://m/debian bookworm-updates main\n;;x.list=deb http://first/debian bookworm main\n;;y.sources=Types: deb\nURIs: http://later/debian\nSuites: bookworm\n|http://first/debian"
  "no release suite at all|sources.list=deb http://m/debian trixie main\n;;a.sources=Types: deb\nURIs: http://sec/debian-security\nSuites: bookworm-security\n|"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name files expected <<<"$row"
  rm -rf "${dir:?}"/*
  args=()
  rest=$files
  while [ -n "$rest" ]; do
    file=${rest%%;;*}
    [ "$file" = "$rest" ] && rest= || rest=${rest#*;;}
    mkdir -p "$dir/$((${#args[@]}))"
    path="$dir/$((${#args[@]}))/${file%%=*}"
    printf '%b' "${file#*=}" > "$path"
    args+=("$path")
  done
  got=$(bash "$script" --mirror "${args[@]}")
  if [ "$got" != "$expected" ]; then
    echo "FAILED: $name: got '$got', expected '$expected'"
    failed=1
  fi
done
[ $failed -eq 0 ] && echo "mirror cases passed"
exit $failed
