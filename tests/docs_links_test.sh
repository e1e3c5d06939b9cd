#!/usr/bin/env bash
# Checks the links of README.md and docs/*.md: every link to a file of the
# project (a page, a picture, a source file) names one that exists, relative
# to the page that holds it, a #anchor names a heading of the page it leads
# to (as GitHub makes anchors of headings), and README.md links
# docs/model.md, the one text of the model (the explorer shows it as
# Help › About the model). Links to other sites are left alone.
#   docs_links_test.sh [SOURCE_ROOT]
set -euo pipefail

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$root"
failed=0
# anchors PAGE: the anchors of PAGE's headings, one a line.
anchors() {
  awk '
    /^```/ { inside = !inside; next }
    !inside && /^#+ / {
      text = tolower($0); sub(/^#+ +/, "", text)
      gsub(/[^a-z0-9 _-]/, "", text); gsub(/ /, "-", text)
      print text
    }
  ' "$1"
}
for page in README.md docs/*.md; do
  dir=$(dirname "$page")
  # Inline links and pictures, [text](target) and ![text](target), outside
  # code blocks, with the number of the line they are on.
  while IFS=: read -r line target; do
    case $target in
      http://* | https://* | mailto:*) continue ;;
    esac
    path=${target%%#*} anchor=
    [ "$path" = "$target" ] || anchor=${target#*#}
    file=$dir/$path
    [ -n "$path" ] || file=$page
    if [ ! -e "$file" ]; then
      echo "$page:$line: the link to $target leads to no file"
      failed=1
    elif [ -n "$anchor" ] && ! anchors "$file" | grep -qxF -- "$anchor"; then
      echo "$page:$line: the link to $target names no heading of ${file#./}"
      failed=1
    fi
  done < <(awk '
    /^```/ { inside = !inside; next }
    !inside {
      rest = $0
      while (match(rest, /\]\([^) ]+\)/)) {
        print NR ":" substr(rest, RSTART + 2, RLENGTH - 3)
        rest = substr(rest, RSTART + RLENGTH)
      }
    }
  ' "$page")
done
if ! grep -q '](docs/model\.md)' README.md; then
  echo "README.md: no link to docs/model.md, the model's text"
  failed=1
fi
exit $failed
