# Sourced by the other scripts: makes sure the Debian packages the build and
# the tests use are present. As root it installs what is missing; otherwise
# it names the packages to install and stops.
zantivo_packages="cmake ninja-build g++ libncurses-dev libtelnet-dev libgtest-dev libbenchmark-dev python3 tmux socat telnet faketime strace clang libclang-rt-14-dev"

zantivo_missing() {
  local missing=""
  for p in $zantivo_packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $p"
  done
  echo "$missing"
}

zantivo_ensure_packages() {
  local missing
  missing=$(zantivo_missing)
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq $missing >/dev/null
  else
    echo "Please install these Debian packages first:$missing" >&2
    echo "  sudo apt-get install$missing" >&2
    exit 1
  fi
}
