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
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
