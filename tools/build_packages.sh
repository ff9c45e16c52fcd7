#!/usr/bin/env bash
# Builds the Debian packages (plug-in, desk host, debug info) for amd64 and
# armhf, or for the architectures given: bash tools/build_packages.sh [amd64] [armhf]
# The packages land in build/packages/; each build's output is logged to
# build/package-ARCH.log. Built with Debian's flags (dpkg-buildflags, every
# hardening feature), then checked by lintian, which must find no error and
# no warning. Needs tools/setup_debian.sh (and for armhf tools/setup_armhf.sh)
# first.
set -euo pipefail
cd "$(dirname "$0")/.."
architectures=("$@")
[ ${#architectures[@]} -gt 0 ] || architectures=(amd64 armhf)
mkdir -p build/packages
for arch in "${architectures[@]}"; do
  case "${arch}" in
    amd64) preset=default multiarch=x86_64-linux-gnu ;;
    armhf) preset=armhf multiarch=arm-linux-gnueabihf ;;
    *) echo "build_packages.sh: unknown architecture ${arch} (amd64, armhf)" >&2; exit 2 ;;
  esac
  dir="build/package-${arch}" log="build/package-${arch}.log"
  echo "packages for ${arch}: building in ${dir} (log ${log})"
  # GNUInstallDirs picks Debian's multiarch library directory for native builds only.
  flags() { DEB_HOST_ARCH="${arch}" DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
  # CMake reads CXXFLAGS and LDFLAGS into a fresh cache; it has no CPPFLAGS.
  if ! { CXXFLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" LDFLAGS="$(flags LDFLAGS)" \
           cmake --fresh --preset "${preset}" -B "${dir}" -DCMAKE_INSTALL_PREFIX=/usr \
           -DCMAKE_INSTALL_LIBDIR="lib/${multiarch}" \
           -DZELK_BUILD_TESTS=OFF -DZELK_BUILD_BENCHMARKS=OFF &&
         cmake --build "${dir}" -j4 &&
         rm -f build/packages/*_"${arch}".deb &&
         (cd "${dir}" && cpack -G DEB -B "${PWD}/../packages"); } >"${log}" 2>&1; then
    echo "packages for ${arch} failed; see ${log}" >&2
    tail -n 20 "${log}" >&2
    exit 1
  fi
  ls -l build/packages/*_"${arch}".deb
  lintian --fail-on error,warning -I --pedantic build/packages/*_"${arch}".deb
done
