# Sourced by the scripts in this folder: what more than one of them needs,
# written once. Makes the source tree ($root) the working directory.
# shellcheck shell=bash

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

# ---------------------------------------------------------------------------
# Debian packages, in groups by what needs them; scripts/install-deps takes
# group names as well as package names. "npm" is left out where an npm is
# already installed (Node.js from elsewhere brings its own, which Debian's
# package would conflict with).
declare -A package_groups=(
  [build]="cmake ninja-build gcc g++"
  [test]="clang libclang-rt-14-dev libgtest-dev libbenchmark-dev libsndfile1-dev pkg-config strace sudo
          python3 sox ffmpeg"
  [python]="python3 python3-numpy python3-venv python3-pip python3-setuptools python3-wheel
            python3-build python3-pytest python3-mypy"
  [web]="emscripten nodejs"
  [web-test]="chromium firefox-esr npm node-typescript"
  [cross]="g++-mingw-w64-i686 g++-mingw-w64-x86-64 g++-aarch64-linux-gnu g++-i686-linux-gnu
           qemu-user wine wine64 wine32:i386 llvm-14 npm"
  [release]="zip unzip file node-typescript python3-build python3-venv python3-pip python3-setuptools python3-wheel
             twine debootstrap"
  [bench]="time"
)
# What the whole test command, scripts/test, needs; with the cross tools
# installed it makes and checks the release archives too.
test_command_groups() {
  printf '%s\n' build test python web web-test
  if [ -z "$(missing_cross_tools)" ]; then printf '%s\n' cross release; fi
}

# The packages of the named groups (or packages), each once, in order.
packages_of() {
  local word package
  local -A seen=()
  for word in "$@"; do
    for package in ${package_groups[$word]:-$word}; do
      [ "$package" = npm ] && command -v npm >/dev/null && continue
      [ -n "${seen[$package]:-}" ] && continue
      seen[$package]=1
      echo "$package"
    done
  done
}

# ---------------------------------------------------------------------------
# The cross tools (scripts/install-cross-deps): the Debian packages' commands
# and the Zig compiler that npm installs for the macOS builds.
zig_folder=cmake/toolchains/zig
missing_cross_tools() {
  local tool
  for tool in i686-w64-mingw32-g++ x86_64-w64-mingw32-g++ aarch64-linux-gnu-g++ i686-linux-gnu-g++ \
              qemu-aarch64 qemu-i386 /usr/lib/wine/wine64 /usr/lib/wine/wine llvm-lipo-14 \
              llvm-objdump-14 zip unzip file; do
    command -v "$tool" >/dev/null || echo "$tool"
  done
  zig_installed || echo "zig (npm, in $zig_folder)"
}
zig_installed() { "$zig_folder/zig-ar" --version >/dev/null 2>&1; }

# Ends script $1 when a cross tool is missing.
require_cross_tools() {
  local missing
  missing=$(missing_cross_tools)
  if [ -n "$missing" ]; then
    echo "$1: missing $(echo $missing); scripts/install-cross-deps installs them" >&2
    exit 1
  fi
}

# ---------------------------------------------------------------------------
# The builds and the release archives. A build's row:
#   CMake preset | binutils prefix | how this machine runs it | release archive
# The runner "-" means that it cannot run here; Windows builds run under Wine
# ("wine32"/"wine64": Windows paths, CR LF line ends). The archive "-" means
# that the build is in none; builds of one archive are joined into universal
# executables (macOS).
builds=(
  "release||native|linux-x86_64"
  "windows-x86|i686-w64-mingw32-|wine32|windows-x86"
  "windows-x64|x86_64-w64-mingw32-|wine64|windows-x64"
  "linux-arm64|aarch64-linux-gnu-|qemu-aarch64|linux-arm64"
  "linux-x86|i686-linux-gnu-|qemu-i386|-"
  "macos-arm64||-|macos"
  "macos-x86_64||-|macos"
)
# The programs in every archive.
release_programs=(zor2wav zortool)

# The release archives, in the order of the table.
release_platforms() {
  local row preset prefix runner archive
  for row in "${builds[@]}"; do
    IFS='|' read -r preset prefix runner archive <<<"$row"
    if [ "$archive" != - ]; then echo "$archive"; fi
  done | uniq
}

# Sets the variables named $3... from the fields after the first of the row
# of table $1 (the name of an array of "a|b|c" rows) whose first field is $2.
read_row() {
  local -n table=$1
  local key=$2 row first
  shift 2
  for row in "${table[@]}"; do
    IFS='|' read -r first "$@" <<<"$row"
    [ "$first" = "$key" ] && return 0
  done
  echo "no $key in scripts/common.sh" >&2
  return 1
}

# Sets build_prefix, build_runner and build_archive from build $1's row.
read_build() { read_row builds "$1" build_prefix build_runner build_archive; }

# The presets of the builds that go into archive $1.
presets_of_platform() {
  local row preset prefix runner archive
  for row in "${builds[@]}"; do
    IFS='|' read -r preset prefix runner archive <<<"$row"
    if [ "$archive" = "$1" ]; then echo "$preset"; fi
  done
}

# A program's file name on platform (or build) $2.
program_file() { if [[ $2 == windows-* ]]; then echo "$1.exe"; else echo "$1"; fi; }

# The archive file name's ending on platform $1.
archive_format() { if [[ $1 == windows-* ]]; then echo zip; else echo tar.gz; fi; }

# The project's version, as the C API's header states it.
project_version() {
  awk '/^#define ZOR2WAV_VERSION_(MAJOR|MINOR|PATCH) / { v = v (v == "" ? "" : ".") $3 }
       END { print v }' include/zor2wav.h
}

# Runs the commands of section $2 of markdown file $1 (scripts/readme-commands
# --file) as a user copies them, in a shell of their own with HOME=$3 (made
# here), so that "$HOME/..." is a scratch folder; the output goes to $3.log.
# Further arguments are sed expressions applied to the commands first (a
# variant).
run_readme_section() {
  local file=$1 section=$2 home=$3 commands
  shift 3
  commands=$(scripts/readme-commands --file "$file" "$section")
  [ $# -eq 0 ] || commands=$(sed "$@" <<<"$commands")
  mkdir -p "$home"
  echo "--- the commands of $file, \"$section\" (HOME=$home)"
  (export HOME=$home && bash -euo pipefail -c "$commands") >"$home.log" 2>&1 || {
    cat "$home.log"
    fail "the commands of $file, \"$section\" (HOME=$home)"
  }
}

# $1 / $2 with two decimals, for the benchmarks' ratios.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The shared libraries ELF file $1 needs, one per line.
needed_libraries() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; }

# The Python package's source distribution and the wheel built from it, with
# Debian's Python, into folder $1 (the log in build/python-package.log);
# what the build leaves in python/ is removed. Further arguments go to
# `python3 -m build` (--sdist: the source distribution alone).
build_python_package() {
  local log=$root/build/python-package.log folder=$1
  shift
  mkdir -p "$folder" "$root/build"
  /usr/bin/python3 -m build --no-isolation --outdir "$folder" "$@" python >"$log" 2>&1 || { cat "$log"; exit 1; }
  clean_python_build
}
clean_python_build() { rm -rf python/build python/src/zor2wav.egg-info; }

# ---------------------------------------------------------------------------
# The npm package (scripts/web builds it into build/npm/zor2wav): its
# tarball made by npm pack into folder $1; prints the tarball's path.
pack_npm_package() {
  mkdir -p "$1"
  local name
  name=$(npm pack build/npm/zor2wav --pack-destination "$1" --loglevel=error | tail -n 1)
  echo "$1/$name"
}
# Tarball $1 installed as a user installs it, from the file alone (no
# registry), into an empty folder beside the package's tests
# (tests/web/npm): Node's test runner over them, and tsc --noEmit over the
# TypeScript example. Needs build/release's converter and test containers.
test_npm_tarball() {
  local tarball=$1 folder status=0
  folder=$(mktemp -d "${TMPDIR:-/tmp}/zor2wav-npm.XXXXXX")
  cp tests/web/npm/package.test.mjs tests/web/npm/example.ts tests/web/npm/tsconfig.json "$tarball" "$folder/"
  echo '{ "private": true, "type": "module" }' >"$folder/package.json"
  (cd "$folder" &&
    npm install --offline --no-audit --no-fund --loglevel=error "./$(basename "$tarball")" &&
    ZOR2WAV_ROOT=$root node --test &&
    tsc -p tsconfig.json && echo "tsc --noEmit: the TypeScript example compiles") || status=$?
  rm -rf "$folder"
  return "$status"
}

# The Python package's wheels in a release, one per platform, each with the
# library of its wheel preset(s) (python/CMakeLists.txt). A wheel's row:
#   platform tag | wheel presets (two: joined into one universal file) |
#   binutils prefix of its strip ("-": not stripped, which keeps the macOS
#   code signature) | how scripts/release-test runs its library
# The runner "python" means the package installed with pip; "-" that it
# cannot run here.
wheel_builds=(
  "manylinux2014_x86_64|wheel-manylinux-x86_64||python"
  "manylinux2014_aarch64|wheel-manylinux-aarch64|aarch64-linux-gnu-|qemu-aarch64"
  "win_amd64|wheel-windows-x64|x86_64-w64-mingw32-|wine64"
  "win32|wheel-windows-x86|i686-w64-mingw32-|wine32"
  "macosx_11_0_universal2|wheel-macos-arm64 wheel-macos-x86_64|-|-"
)
# The wheels' platform tags, in the order of the table.
wheel_platforms() {
  local row
  for row in "${wheel_builds[@]}"; do echo "${row%%|*}"; done
}
# Sets wheel_presets, wheel_prefix and wheel_runner from the row of tag $1.
read_wheel() { read_row wheel_builds "$1" wheel_presets wheel_prefix wheel_runner; }
# The wheel's file name for platform tag $1.
wheel_file() { echo "zor2wav-$(project_version)-py3-none-$1.whl"; }
# The library's file name in the wheel of platform tag $1, as
# python/src/zor2wav/_native.py loads it.
wheel_library() {
  case $1 in
    win*) echo zor2wav/libzor2wav.dll ;;
    macosx*) echo zor2wav/libzor2wav.dylib ;;
    *) echo zor2wav/libzor2wav.so ;;
  esac
}

# ---------------------------------------------------------------------------
# macOS programs, thin or universal: the libraries that all their parts need,
# one per line (a program of ours may need /usr/lib/libSystem.B.dylib alone).
macos_libraries() {
  llvm-objdump-14 --macho --dylibs-used --arch=all "$1" | awk '/^\t/ { print $1 }' | sort -u
}
# Whether the arm64 part of macOS program $2 carries a code signature that
# matches it, as Apple-silicon Macs require; prints what it found ($1 names
# the program).
macos_arm64_signed() {
  local report status=0
  report=$(scripts/macos-signature "$2") || status=$?
  sed "s|^|$1: |" <<<"$report"
  [ "$status" -eq 0 ] && grep -q '^arm64: .*signature,' <<<"$report"
}

# ---------------------------------------------------------------------------
# Wine, with a prefix of its own in the build tree and a persistent server,
# started here with its output away from the tests' pipes (a Wine process
# started by a test would otherwise hold the test's standard output open),
# and stopped when the script ends.
wine64_loader=/usr/lib/wine/wine64
wine32_loader=/usr/lib/wine/wine
start_wine() {
  export WINEPREFIX=$root/build/wineprefix
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  wineserver_bin=/usr/lib/wine/wineserver64
  [ -x "$wineserver_bin" ] || wineserver_bin=wineserver
  "$wineserver_bin" -p </dev/null >/dev/null 2>&1 || true  # fails when one is running
  trap '"$wineserver_bin" -k </dev/null >/dev/null 2>&1 || true' EXIT
  "$wine64_loader" wineboot -u </dev/null >/dev/null 2>&1 || true
}

# Whether the 32-bit Wine runs: it needs a kernel that runs 32-bit x86
# programs. Says so when it does not.
wine32_runs() {
  "$wine32_loader" --version </dev/null >/dev/null 2>&1 && return 0
  echo "NOTE: windows-x86 is built and checked but not run: this kernel cannot run the"
  echo "      32-bit Wine loader (32-bit x86 programs are disabled; IA-32 emulation off)."
  echo "      scripts/cross-test runs its arithmetic in the 32-bit Linux build under qemu-i386."
  return 1
}

# The command words that run a build's executable here, by its runner.
launcher_words() {
  case $1 in
    native) ;;
    wine32) echo "$wine32_loader" ;;
    wine64) echo "$wine64_loader" ;;
    *) echo "$1" ;;
  esac
}

# ---------------------------------------------------------------------------
# Failures are collected and summed up at the end.
failures=()
fail() { printf 'FAILED: %s\n' "$*"; failures+=("$*"); }
# Ends script $1 with the summary: status 1 after any failure.
finish() {
  if [ ${#failures[@]} -gt 0 ]; then
    printf '%s FAILED:\n' "$1"
    printf '  %s\n' "${failures[@]}"
    exit 1
  fi
  echo "$1 passed${2:+: $2}"
}

# Runs a command (with a time limit, no input) for one conversion recorded
# as $1: the console text in $1.console, the errors in $1.stderr, the exit
# status in $1.status. The WAV files are expected in the folder $1.
record_conversion() {
  local record=$1 status=0
  shift
  timeout 300 "$@" >"$record.console" 2>"$record.stderr" </dev/null || status=$?
  echo "$status" >"$record.status"
}

# Compares the WAV files below folder $3 with those below folder $2: the same
# names with the same bytes. $1 names what wrote them in the messages.
compare_wav_files() {
  local name=$1 reference=$2 folder=$3 files reference_files f identical=0
  reference_files=$(cd "$reference" && find . -name '*.wav' | LC_ALL=C sort)
  files=$(cd "$folder" 2>/dev/null && find . -name '*.wav' | LC_ALL=C sort)
  if [ "$files" != "$reference_files" ]; then
    diff <(echo "$reference_files") <(echo "$files") || true
    fail "$name wrote other files than the native build"
  fi
  for f in $reference_files; do
    if [ -f "$folder/$f" ]; then
      if cmp "$reference/$f" "$folder/$f"; then
        identical=$((identical + 1))
      else
        fail "$name: $f differs"
      fi
    fi
  done
  echo "$name: $identical of $(echo "$reference_files" | wc -l) WAV files identical" \
    "($(cd "$reference" && cat $reference_files | wc -c) bytes)"
}

# Compares conversion $3 with the reference conversion $2 (both recorded by
# record_conversion): the same WAV files with the same bytes, the same exit
# status and the same console text, with CR LF line ends when $4 is "crlf".
# $1 names the build in the messages.
compare_conversion() {
  local name=$1 reference=$2 record=$3 line_ends=$4 expected
  compare_wav_files "$name" "$reference" "$record"
  expected=$reference.console
  if [ "$line_ends" = crlf ]; then
    expected=$record.console-expected
    sed 's/$/\r/' "$reference.console" >"$expected"
  fi
  cmp "$expected" "$record.console" || fail "$name: the console text differs"
  cmp -s "$reference.status" "$record.status" ||
    fail "$name: exit status $(cat "$record.status"), not $(cat "$reference.status")"
}

# ---------------------------------------------------------------------------
# A run with sudo leaves files of root's in the tree, which the user's own
# runs cannot replace: say so in one line rather than fail in CMake or npm.
# The scripts call sudo themselves for apt-get, and are run as the user.
if [ "$(id -u)" -ne 0 ]; then
  # The Debian 11 root of scripts/release-test is root's by nature.
  foreign=$(find build dist tests/web/node_modules "$zig_folder/node_modules" -path build/debian11-root \
    -prune -o ! -user "$(id -u)" -print -quit 2>/dev/null || true)
  if [ -n "$foreign" ]; then
    echo "$(basename "$0"): $foreign belongs to $(stat -c %U "$foreign"), left by a run with sudo:" \
      "remove it (sudo rm -rf build dist tests/web/node_modules $zig_folder/node_modules) and" \
      "run the scripts as yourself, without sudo: they call sudo for apt-get themselves" >&2
    exit 1
  fi
fi
