#!/usr/bin/env bash
# Installs whatever is missing (Debian packages), builds, and runs every test:
# the stages in scripts/stages/ in the order of their numbers. Prints the time
# of each stage and fails when any stage fails.
set -uo pipefail
cd "$(dirname "$0")/.."
export NOCTAVEL_ROOT=$PWD
export JOBS=${JOBS:-$(nproc)}

declare -a summary=()
failed=0
run_stage() {
  local name=$1; shift
  local start=$SECONDS
  echo "==> stage $name"
  if "$@"; then
    summary+=("$(printf '%-24s %5ds  ok' "$name" $((SECONDS - start)))")
  else
    summary+=("$(printf '%-24s %5ds  FAILED' "$name" $((SECONDS - start)))")
    failed=1
  fi
}

run_stage install-packages bash scripts/install-packages.sh
if [ $failed -ne 0 ]; then
  printf '%s\n' "${summary[@]}"
  exit 1
fi
for stage in scripts/stages/*.sh; do
  run_stage "$(basename "$stage" .sh)" bash "$stage"
done

echo "==> stage times"
printf '%s\n' "${summary[@]}"
printf 'total %ds\n' "$SECONDS"
exit $failed
