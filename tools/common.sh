# Shared by the project's scripts: run from the source tree, install Debian packages on demand.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

# need_packages PACKAGE...: installs the Debian packages that are not installed yet.
need_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq || true
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The packages every build on the host needs.
need_host_packages() {
  need_packages g++ cmake make libgtest-dev googletest openjdk-17-jdk-headless default-jdk-headless junit5 python3 verilator ghdl zlib1g-dev gtkwave
}

# Configures and builds one preset.
build_preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}

# build_targets PRESET TARGET...: builds only these targets of a preset, showing the build's
# progress. Its build directory (build/PRESET) is configured the first time only; from then on the
# build reruns CMake by itself when the project's CMake files change. CMake's configure report is
# shown when configuring fails.
build_targets() {
  local preset="$1" dir="$ROOT/build/$1"
  shift
  if [ ! -f "$dir/CMakeCache.txt" ] || { [ ! -f "$dir/Makefile" ] && [ ! -f "$dir/build.ninja" ]; }; then
    echo "Configuring build/$preset..."
    local log
    log="$(mktemp)"
    if ! cmake --preset "$preset" >"$log" 2>&1; then
      cat "$log"
      rm -f "$log"
      return 1
    fi
    rm -f "$log"
  fi
  cmake --build --preset "$preset" --target "$@"
}
