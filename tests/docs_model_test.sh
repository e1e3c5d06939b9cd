#!/usr/bin/env bash
# Checks that README.md carries docs/model.md, the text the explorer shows
# as Help › About the model, line for line between its two marker comments;
# a difference is shown as a diff.
#   docs_model_test.sh [SOURCE_ROOT]
set -euo pipefail

root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
begin='^<!-- The section below is docs/model\.md as it stands'
end='^<!-- End of docs/model\.md\. -->$'
if ! grep -q "$begin" "$root/README.md" || ! grep -q "$end" "$root/README.md"; then
  echo "README.md: the marker comments around docs/model.md are missing"
  exit 1
fi
# The lines after the opening comment (two lines) up to the closing one.
section=$(awk -v begin="$begin" -v end="$end" '
  $0 ~ begin { inside = 1; skip = 2 }
  $0 ~ end { inside = 0 }
  inside && skip > 0 { skip--; next }
  inside { print }
' "$root/README.md")
if ! diff -u --label docs/model.md --label README.md \
    "$root/docs/model.md" <(printf '%s\n' "$section"); then
  echo "README.md's section differs from docs/model.md"
  exit 1
fi
