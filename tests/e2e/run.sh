#!/usr/bin/env bash
# Runs the end-to-end journeys against the program in the given build folder.
#   tests/e2e/run.sh <build dir>
set -euo pipefail
# Journeys that start their own X server need Xvfb and xwd; tools/setup.sh installs them.
here="$(cd "$(dirname "$0")" && pwd)"
export ORVANE_BUILD="$(cd "${1:-$here/../../build}" && pwd)"
cd "$here"
# A journey that hangs fails after five minutes, and the runner ends even if something is left open.
exec node --test --test-concurrency="${ORVANE_E2E_JOBS:-4}" --test-timeout=300000 --test-force-exit \
  --test-reporter=spec ./*.test.mjs
