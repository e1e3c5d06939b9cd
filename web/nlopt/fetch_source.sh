#!/usr/bin/env bash
# Fetches Debian's source of NLopt, the version of the system's
# libnlopt-cxx-dev, into DIR and unpacks it with Debian's patches into
# DIR/source, for the page's core (the fit's searches), built with
# Emscripten from web/CMakeLists.txt. The system's apt configuration is not
# touched: a source list, package lists and cache of DIR's own.
#   web/nlopt/fetch_source.sh DIR
set -euo pipefail

dir=$(mkdir -p "$1" && cd "$1" && pwd)
version=$(dpkg-query -W -f='${source:Version}' libnlopt-cxx-dev)
stamp=$dir/source/.pkhsim-version
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then
  exit 0
fi
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/download"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
  "http://deb.debian.org/debian $suite main" >"$dir/sources.list"
apt=(apt-get -o Dir::Etc::SourceList="$dir/sources.list"
     -o Dir::Etc::SourceParts=/dev/null -o Dir::State::Lists="$dir/lists"
     -o Dir::Cache="$dir/cache")
# As root, apt would hand the download to its own user, who cannot write
# into DIR.
[ "$(id -u)" -ne 0 ] || apt+=(-o APT::Sandbox::User=root)
"${apt[@]}" update >&2
(cd "$dir/download" && "${apt[@]}" source --download-only "nlopt=$version" >&2)
rm -rf "$dir/source"
dpkg-source -x "$dir/download/nlopt_$version.dsc" "$dir/source" >&2
echo "$version" >"$stamp"
