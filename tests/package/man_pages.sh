#!/usr/bin/env bash
# The manual pages as the build fills them in: each renders without a warning from
# man and groff, and names the project's version.
#   man_pages.sh FOLDER
set -euo pipefail
folder=$1
status=0
for page in "$folder"/*.1; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
  if [ -n "$warnings" ]; then
    echo "FAILED: $page: $warnings"
    status=1
  fi
  if grep -q '@PROJECT_VERSION@' "$page"; then
    echo "FAILED: $page: the version is not filled in"
    status=1
  fi
done
[ "$(ls "$folder"/*.1 | wc -l)" -ge 2 ] || { echo "FAILED: no pages in $folder"; status=1; }
[ "$status" = 0 ] && echo "ok: $(ls "$folder"/*.1 | xargs -n1 basename | paste -sd ' ')"
exit "$status"
