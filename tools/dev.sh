#!/usr/bin/env bash
# Set-up on a fresh Debian 12 machine: installs the Debian packages it needs, builds, and then
#   run      starts waybill from the build's bin folder (creating an empty data.mdb there first if
#            there is none),
#   test     runs the whole test suite, or
#   package  makes the .deb (waybill_<version>_<arch>.deb in the build folder) and checks it
#            with lintian.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="${WAYBILL_BUILD_DIR:-$here/build}"
mode="${1:-}"
case "$mode" in run|test|package) ;; *) echo "usage: $0 run|test|package" >&2; exit 2 ;; esac

# help2man makes the manual pages from the programs' --help at build time.
build_packages=(cmake ninja-build g++ pkg-config qt6-base-dev libsqlcipher-dev libpq-dev libxlsxwriter-dev libminizip-dev libcups2-dev
                qt6-translations-l10n fonts-arphic-uming fonts-dejavu-core fonts-hanazono help2man)
# printer-driver-hpcups: a driver whose custom sizes are too narrow for the waybill (test only).
# openjdk-17-jdk-headless and libapache-poi-java: Apache POI reads every export back (test only;
# about 120 MB download with its JRE, measured from the package sizes). python3-openpyxl reads the
# .xlsx exports; python3-xlwt is what bench_export compares the .xls export with.
# postgresql-15 (with its client, psql) is the throw-away server of the several-desk tests;
# clang-14 with libFuzzer and the sanitizers' runtime fuzzes the spreadsheet readers.
test_packages=(xvfb xauth poppler-utils python3-xlrd python3-openpyxl python3-xlwt sqlcipher openbox xdotool xclip
               x11-utils imagemagick openjdk-17-jdk-headless libapache-poi-java cups ghostscript printer-driver-hpcups
               postgresql-15 postgresql-client-15 clang-14 libfuzzer-14-dev libclang-rt-14-dev)
# dpkg-shlibdeps (and file, which CPack runs before it), lintian, and the checkers of the installed files.
package_packages=(dpkg-dev file lintian desktop-file-utils appstream man-db openbox xdotool)
packages=("${build_packages[@]}")
[ "$mode" = test ] && packages+=("${test_packages[@]}" "${package_packages[@]}")
[ "$mode" = package ] && packages+=("${package_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null ||
      { echo "dev.sh: installing ${missing[*]} needs root: run it as root, or install sudo" >&2; exit 1; }
    sudo="sudo"
  fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ "$mode" = package ]; then
  # Only what the package holds: the two programs, the icons and the manual pages (the tests and
  # benchmarks are not built for it).
  cmake --build "$build" -j"$(nproc)" --target waybill waybillctl install_files
  (cd "$build" && cpack --config CPackConfig.cmake)
  # lintian exits non-zero on errors; its warnings are printed and let through.
  lintian --fail-on error "$build"/waybill_*.deb
  exit 0
fi
cmake --build "$build" -j"$(nproc)"

if [ "$mode" = run ]; then
  cd "$build/bin"
  [ -e data.mdb ] || ./waybillctl init .
  exec ./waybill
fi

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"

# A throw-away PostgreSQL cluster for the tests, stopped and removed however the run ends. If it
# cannot start, the other tests still run and the PostgreSQL ones name what is missing.
pgdir=$(mktemp -d /tmp/waybill-pg.XXXXXX)
stop_postgres() {
  bash "$here/tools/testpg.sh" stop "$pgdir" || true
  rm -rf "$pgdir"
}
trap stop_postgres EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
if bash "$here/tools/testpg.sh" start "$pgdir" >/dev/null; then
  . "$pgdir/env"
else
  echo "The PostgreSQL test server did not start; the tests that need it will say so." >&2
fi

status=0
ctest --test-dir "$build" --output-on-failure -j2 || status=$?
# A check that could not run says so: under CI=true as a failure above, elsewhere as a skip here.
grep -ho 'SKIPPED: .*' "$build/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u || true
exit $status
