#!/usr/bin/env bash
# lintian on the package as Debian's archive runs it: an error or a warning
# fails (a warning that must stay would be overridden in the package, with
# its reason, in /usr/share/lintian/overrides/tessaly).
# Usage: lintian.sh <package.deb>
set -uo pipefail
deb="$1"
command -v lintian >/dev/null || { echo "lintian is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
lintian --fail-on error,warning --display-info --show-overrides "$deb" 2>&1 |
  grep -v 'running with root privileges is not recommended'
rc=${PIPESTATUS[0]}
echo "lintian exit status: $rc"
exit "$rc"
