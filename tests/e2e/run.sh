#!/usr/bin/env bash
# Runs the end-to-end journeys against the program in the given build folder.
#   tests/e2e/run.sh <build dir>
set -euo pipefail
# Journeys that start their own X server need Xvfb and xwd; tools/setup.sh installs them.
here="$(cd "$(dirname "$0")" && pwd)"
export ORVANE_BUILD="$(cd "${1:-$here/../../build}" && pwd)"
cd "$here"
exec node --test --test-concurrency="${ORVANE_E2E_JOBS:-4}" --test-reporter=spec ./*.test.mjs
