#!/usr/bin/env bash
# Runs the end-to-end journeys against the program in the given build folder.
#   tests/e2e/run.sh <build dir>
set -euo pipefail
# Journeys that start their own X server need Xvfb and xwd; tools/setup.sh installs them.
here="$(cd "$(dirname "$0")" && pwd)"
export ORVANE_BUILD="$(cd "${1:-$here/../../build}" && pwd)"
cd "$here"
# No more journeys at once than there are processors (at most four), so a small machine is not
# made slower still. A journey that hangs fails after ten minutes (its waits follow the program's
# progress, each bounded well within that), and the runner ends even if something is left open.
jobs="${ORVANE_E2E_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}"
exec node --test --test-concurrency="$jobs" --test-timeout=600000 --test-force-exit \
  --test-reporter=spec ./*.test.mjs
