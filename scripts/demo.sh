#!/usr/bin/env bash
set -euo pipefail
echo "make demo: the end-to-end demo is not available yet (it arrives with the build and deploy commands)." >&2
exit 1
