#!/usr/bin/env bash
# Installs the Debian packages of the lists named on the command line (their
# names in scripts/packages/, without .txt: "base cli"), or of every list when
# none is named, that are not installed yet. One package a line or several
# separated by spaces; # starts a comment.
set -euo pipefail
cd "$(dirname "$0")/.."
lists=()
if [ $# -eq 0 ]; then
  lists=(scripts/packages/*.txt)
else
  for name in "$@"; do
    case $name in
      */* | .*) echo "not a package list name: $name" >&2; exit 2 ;;
    esac
    [ -f "scripts/packages/$name.txt" ] || { echo "no package list scripts/packages/$name.txt" >&2; exit 2; }
    lists+=("scripts/packages/$name.txt")
  done
fi
wanted=$(cat "${lists[@]}" | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in $wanted; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "all packages present"
  exit 0
fi
echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}"
