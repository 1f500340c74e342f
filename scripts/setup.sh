#!/usr/bin/env bash
# Installs what is missing to build and run tolvar: apt on Debian and Ubuntu (as root or
# through sudo), Homebrew on macOS. Packages already present are skipped; nothing is
# touched when nothing is missing.
# Usage: scripts/setup.sh [--demo] [--test]
#   (none)   the compiler, CMake and the libraries, and zstd, which `--logs` runs: enough
#            to build, install and use the tool (kubectl, which it runs too, is named
#            when missing: the user's own knows their clusters)
#   --demo   also what scripts/demo.sh runs (python3, openssl)
#   --test   also what the tests run (GoogleTest, the shells, clang-format, libc++, ...)
set -euo pipefail

# Each list is the one place that names its packages.
apt_build=(g++ cmake ninja-build pkg-config
  libcurl4-openssl-dev libyaml-cpp-dev liburiparser-dev
  libboost1.81-dev # Boost's headers: Boost.JSON is used header-only
  ca-certificates # the trust store that the built tool checks servers against
)
apt_run=(zstd) # `tolvar ci logs --logs` decompresses with it
apt_demo=(python3 openssl)
apt_test=(libgtest-dev libgmock-dev
  bash bash-completion zsh fish tmux
  clang-format clang-tidy clang libclang-rt-dev libc++-dev libc++abi-dev # the default LLVM, whatever its version
  groff-base man-db # render the man pages in their test, as groff and as `man -l`
  lintian # checks the .deb in the package test
  dpkg-dev file # for the .deb's dependencies: dpkg-shlibdeps, and file to find the binaries
  libbenchmark-dev # bench/text_bench.cpp, built with -DTOLVAR_BENCH=ON
  git # the formula test downloads the repository as Homebrew does
)
brew_build=(cmake ninja pkgconf boost yaml-cpp uriparser) # libcurl: the macOS SDK has it
brew_run=(zstd)
brew_demo=(openssl@3) # python3 comes with the Command Line Tools
brew_test=(googletest bash bash-completion@2 zsh fish tmux clang-format groff google-benchmark)

demo=false test=false
for arg in "$@"; do
  case $arg in
    --demo) demo=true ;;
    --test) demo=true test=true ;;
    *)
      echo "usage: scripts/setup.sh [--demo] [--test]" >&2
      exit 2
      ;;
  esac
done

setup_macos() {
  if ! command -v brew >/dev/null 2>&1; then
    cat >&2 <<TXT
setup: Homebrew is needed on macOS and was not found. Install it as https://brew.sh shows,
  open a new terminal (so that \`brew\` is on PATH), then run this command again.
  Without Homebrew, install these by hand: ${brew_build[*]} ${brew_run[*]}
TXT
    exit 1
  fi
  if ! xcode-select -p >/dev/null 2>&1; then
    echo "setup: the compiler is missing: run 'xcode-select --install', then this command again" >&2
    exit 1
  fi
  # macOS runs this with bash 3.2, where an empty array trips `set -u`: a plain word list.
  local wanted="${brew_build[*]} ${brew_run[*]}" missing="" p
  $demo && wanted="$wanted ${brew_demo[*]}"
  $test && wanted="$wanted ${brew_test[*]}"
  for p in $wanted; do
    brew list --versions "$p" >/dev/null 2>&1 || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  echo "setup: brew install$missing" >&2
  brew install $missing # one word a package
}

setup_apt() {
  local wanted=("${apt_build[@]}" "${apt_run[@]}") missing=() p sudo=()
  $demo && wanted+=("${apt_demo[@]}")
  $test && wanted+=("${apt_test[@]}")
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "setup: need root or sudo to install: ${missing[*]}" >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  echo "setup: installing ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# kubectl is not a Debian package, and on a Mac the one already there (Docker Desktop's,
# say) should stay the one found: it is named, not installed.
note_kubectl() {
  command -v kubectl >/dev/null 2>&1 && return 0
  echo "setup: note: kubectl is not on PATH; \`tolvar ci logs --logs\` runs it (README, Install:" >&2
  echo "  https://kubernetes.io/docs/tasks/tools/, or on macOS: brew install kubectl)" >&2
}

case $(uname -s) in
  Darwin) setup_macos ;;
  Linux)
    if ! command -v apt-get >/dev/null 2>&1; then
      echo "setup: only apt (Debian, Ubuntu) and Homebrew (macOS) are known here; install by hand:" >&2
      echo "  ${apt_build[*]} ${apt_run[*]}" >&2
      exit 1
    fi
    setup_apt
    ;;
  *)
    echo "setup: $(uname -s) is not supported: only Debian/Ubuntu (apt) and macOS (Homebrew)" >&2
    exit 1
    ;;
esac
$demo || note_kubectl
