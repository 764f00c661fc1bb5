# Sourced by the other scripts: makes sure the Debian packages they use are
# present. As root it installs what is missing; otherwise it names the
# packages to install and stops.

# What building the door and playing it need.
zantivo_build_packages="cmake ninja-build g++ libncurses-dev libtelnet-dev"
# What the tests need on top: GoogleTest and Google Benchmark, the peers the
# end-to-end tests talk to, and what builds and checks the Debian package.
zantivo_test_packages="libgtest-dev libbenchmark-dev python3 tmux socat telnet faketime
  strace util-linux mount dpkg-dev file lintian rsh-redone-client rsh-client
  openbsd-inetd systemd"
# What the tests run from an unpacked copy in $zantivo_unpacked_root/NAME
# rather than installed: it conflicts with a package above (xinetd with
# openbsd-inetd); the libraries it needs come with that package.
zantivo_unpacked_packages="xinetd"
zantivo_unpacked_root=/var/cache/zantivo-tests

# Prints the missing ones of the packages given ("name" or "name:arch").
zantivo_missing() {
  local missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $p"
  done
  echo "$missing"
}

# Installs the packages given that are missing (as root), or names them.
zantivo_ensure_packages() {
  local missing
  missing=$(zantivo_missing "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    # Waits for another apt or dpkg that holds the lock.
    apt-get update -qq -o DPkg::Lock::Timeout=600 &&
      apt-get install -y -qq -o DPkg::Lock::Timeout=600 $missing >/dev/null
  else
    echo "Please install these Debian packages first:$missing" >&2
    echo "  sudo apt-get install$missing" >&2
    exit 1
  fi
}

# Unpacks the packages given into $zantivo_unpacked_root/NAME unless they
# are there or installed (as root), or names them.
zantivo_ensure_unpacked() {
  local p work
  for p in "$@"; do
    [ -d "$zantivo_unpacked_root/$p" ] && continue
    [ -z "$(zantivo_missing "$p")" ] && continue
    if [ "$(id -u)" != 0 ]; then
      echo "Skipping the tests of $p: it is neither installed nor unpacked in" \
           "$zantivo_unpacked_root (run the tests as root once)" >&2
      continue
    fi
    work=$(mktemp -d)
    # An old package list may name a version the archive no longer has.
    if (cd "$work" && { apt-get download -qq "$p" >/dev/null 2>&1 ||
          { apt-get update -qq -o DPkg::Lock::Timeout=600 &&
            apt-get download -qq "$p" >/dev/null 2>&1; }; } &&
        dpkg-deb -x "$work"/"$p"_*.deb "$work/tree"); then
      mkdir -p "$zantivo_unpacked_root" && mv "$work/tree" "$zantivo_unpacked_root/$p"
    else
      echo "Could not unpack $p: its tests are skipped" >&2
    fi
    rm -rf "$work"
  done
}

# Prints the first clang++ on the PATH, of any version, that links a
# libFuzzer target; fails when there is none.
zantivo_fuzz_compiler() {
  local dir work cxx
  work=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }\n' \
    > "$work/probe.cc"
  for cxx in clang++ $(IFS=:; for dir in $PATH; do ls "$dir"/clang++-[0-9]* 2>/dev/null; done |
                       sort -rV); do
    if command -v "$cxx" >/dev/null &&
       "$cxx" -fsanitize=fuzzer,address,undefined "$work/probe.cc" -o "$work/probe" 2>/dev/null; then
      rm -rf "$work"
      command -v "$cxx"
      return 0
    fi
  done
  rm -rf "$work"
  return 1
}

# Installs Debian's default clang and the libFuzzer runtime of its version
# (CI does; the test command runs the fuzzers only when they are there).
zantivo_ensure_fuzz_compiler() {
  zantivo_ensure_packages clang
  local major
  major=$(clang --version | sed -n 's/.*clang version \([0-9]*\)\..*/\1/p' | head -1)
  zantivo_ensure_packages "libclang-rt-$major-dev"
}
