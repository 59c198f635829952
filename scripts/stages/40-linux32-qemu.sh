#!/usr/bin/env bash
# The engine and its tests built for 32-bit Linux and run under qemu-i386 on
# pentium2 (no SSE), pentium3 (SSE only) and coreduo (SSE3).
set -euo pipefail
exec bash "$(dirname "$0")/../i686/linux32-qemu.sh"
