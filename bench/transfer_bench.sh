#!/usr/bin/env bash
# Transfer benchmark (bench/transfer_bench.py does the work): the web installer end to end and the
# transfer routine with its window up, beside a plain InternetReadFile loop under Wine and curl,
# against a local nginx; the window's answers, also while the server stalls; memory; resuming a
# cut-off download. Medians of ROUNDS interleaved rounds (default 5).
# Usage: [ROUNDS=n] bench/transfer_bench.sh [--size-mb N]   (after scripts/build.sh)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
exec python3 "$root/bench/transfer_bench.py" "$@"
