#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing.
set -euo pipefail

# fonts-liberation2 brings the typeface both programs draw their texts in
# ("Liberation Sans"): the pages' fixed bounds are measured for its widths.
packages=(
  build-essential cmake ccache pkg-config git
  juce-modules-source
  portaudio19-dev libhidapi-dev libiniparser-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev libxrender-dev
  libfreetype-dev libfontconfig1-dev libasound2-dev libjack-jackd2-dev libpng-dev libjpeg-dev zlib1g-dev
  xvfb xauth fonts-dejavu-core fonts-liberation2 x11-apps imagemagick xdotool
  googletest libgtest-dev libgmock-dev
  jackd2 sox
  clang-14 libclang-rt-14-dev
  libfftw3-dev libsndfile1-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# jackd2 asks about real-time priority; answer once, non-interactively.
echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections 2>/dev/null || true

# Another package manager (an update running in the background, a software
# centre, a second install) holds apt's and dpkg's locks while it works: each
# apt-get step waits for them up to ZOR_APT_LOCK_TIMEOUT seconds (default 300).
# apt-get waits for dpkg's locks itself (DPkg::Lock::Timeout), but not for the
# package lists' lock that `update` takes, nor for the download folder's: a
# step that finds one of those held is tried again every few seconds until
# the time is up. apt's messages are read in English to tell a held lock from
# other failures.
lock_timeout="${ZOR_APT_LOCK_TIMEOUT:-300}"
case "$lock_timeout" in
  ''|*[!0-9]*) echo "install-deps: ZOR_APT_LOCK_TIMEOUT must be a number of seconds, not '$lock_timeout'" >&2; exit 2 ;;
esac
told=""
apt_errors="$(mktemp)"
trap 'rm -f "$apt_errors"' EXIT

apt_get() {
  local deadline=$((SECONDS + lock_timeout)) left status
  while :; do
    left=$((deadline - SECONDS))
    [ "$left" -gt 0 ] || left=0
    status=0
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 LANGUAGE= \
      apt-get -o "DPkg::Lock::Timeout=$left" "$@" 2>"$apt_errors" || status=$?
    if [ "$status" -eq 0 ] \
      || ! grep -qE '^E: (Could not get lock |.*is another process using it\?)' "$apt_errors"; then
      cat "$apt_errors" >&2
      return "$status"
    fi
    left=$((deadline - SECONDS))
    if [ "$left" -le 0 ]; then
      echo "install-deps: another installation is running (it holds the package manager's lock); try again when it has ended" >&2
      exit 1
    fi
    if [ -z "$told" ]; then
      echo "install-deps: another installation holds the package manager's lock; waiting up to $left s for it to end"
      told=1
    fi
    sleep $((left < 3 ? left : 3))
  done
}

apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
