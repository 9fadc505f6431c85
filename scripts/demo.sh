#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on a sample.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOCSEAL_TESTS=OFF
echo "built: $(ls "$root/build/bin" "$root/build/lib" 2>/dev/null | tr '\n' ' ')"
