#!/usr/bin/env bash
# Installs everything Halvex needs to build, run and test on Debian 12.
# Idempotent: a second run only checks what is already in place.
# Third-party files that Debian does not package go under .deps/ (ignored by git).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps="$root/.deps"
mkdir -p "$deps"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

log() { printf '[setup] %s\n' "$*" >&2; }

# --- Debian packages ---------------------------------------------------------
packages=(
  cmake ninja-build pkg-config g++ ccache
  qt6-base-dev qt6-base-private-dev qt6-shadertools-dev qt6-shader-baker
  qt6-multimedia-dev libqt6sql6-sqlite qt6-qpa-plugins libqt6svg6 qt6-image-formats-plugins
  libvulkan-dev mesa-vulkan-drivers vulkan-tools dbus-daemon
  libraw-dev libpugixml-dev libjxl-dev libhwy-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
  zlib1g-dev libjpeg-dev libtiff-dev ffmpeg libimage-exiftool-perl liblensfun-data-v1
  python3-onnx python3-numpy xvfb xauth xz-utils poppler-utils
  fonts-dejavu-core locales ca-certificates libbenchmark-dev
  rawtherapee-data argyll-ref clang libclang-rt-14-dev libomp-14-dev lld libraw-bin sqlite3
  libjxl-tools libjxl-testdata pulseaudio pulseaudio-utils xdotool
  libtbb-dev libzip-dev time
)
# npm comes with the machine's Node.js; Debian's own npm only where there is none.
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${#missing[@]} Debian packages"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A German locale, so the locale-independence test has something to run under.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  log "generating de_DE.UTF-8"
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen || true
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi

# --- A private apt state for fetching single files from other suites ---------
# The archive address comes from the machine's own apt sources (the entry for
# bookworm itself, not -security or -updates); the system's apt sources and
# state are never touched.
sources_uri() {  # one-line entries: deb [options] URI SUITE COMPONENTS...
  awk '
    { sub(/#.*/, "") }
    $1 == "deb" || $1 == "deb-src" {
      line = $0
      sub(/^[ \t]*deb(-src)?[ \t]+/, "", line)
      sub(/^\[[^]]*\][ \t]*/, "", line)
      split(line, field, /[ \t]+/)
      if (field[2] == "bookworm") { print field[1]; exit }
    }' "$@"
}
sources_uri_deb822() {  # stanzas of Types:, URIs:, Suites: and Enabled: fields
  awk '
    function flush() {
      if (!found && tolower(field["enabled"]) != " no" && field["types"] ~ / deb(-src)?( |$)/ &&
          (field["suites"] " ") ~ / bookworm / && split(field["uris"], uri, " ") > 0) {
        print uri[1]
        found = 1
      }
      delete field
    }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    { gsub(/[ \t]+/, " ") }
    /^ / { field[name] = field[name] $0; next }
    {
      name = tolower(substr($0, 1, index($0, ":") - 1))
      field[name] = " " substr($0, index($0, ":") + 1)
      gsub(/  +/, " ", field[name])
    }
    END { flush() }' "$@"
}
debian_mirror() {
  local lists=() stanzas=() uri=""
  [ -f /etc/apt/sources.list ] && lists+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list; do [ -f "$f" ] && lists+=("$f"); done
  for f in /etc/apt/sources.list.d/*.sources; do [ -f "$f" ] && stanzas+=("$f"); done
  [ ${#lists[@]} -gt 0 ] && uri=$(sources_uri "${lists[@]}")
  [ -z "$uri" ] && [ ${#stanzas[@]} -gt 0 ] && uri=$(sources_uri_deb822 "${stanzas[@]}")
  if [ -z "$uri" ]; then
    log "no Debian bookworm archive in this machine's apt sources (/etc/apt/sources.list, /etc/apt/sources.list.d/*.list or *.sources): configure one, then run this script again"
    return 1
  fi
  echo "${uri%/}"
}
mirror=""
need_mirror() { if [ -z "$mirror" ]; then mirror="$(debian_mirror)" || exit 1; fi; }

private_apt() {  # private_apt NAME "SOURCES LINE" -- apt-get arguments...
  local name="$1" line="$2"; shift 3
  local state="$deps/apt-$name"
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/parts"
  echo "$line" > "$state/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$state/sources.list" -o "Dir::Etc::SourceParts=$state/parts"
              -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache"
              -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
  apt-get "${opts[@]}" update -qq
  apt-get "${opts[@]}" "$@"
}

keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# --- rawspeed, from Debian's darktable source package ------------------------
rawspeed_src="$deps/rawspeed"
rawspeed_build="$deps/rawspeed-build"
if [ ! -f "$rawspeed_build/librawspeed.a" ]; then
  if [ ! -f "$rawspeed_src/CMakeLists.txt" ]; then
    log "fetching darktable's source for rawspeed"
    dl="$deps/darktable-src"
    mkdir -p "$dl"
    tarball="$dl/darktable_4.2.1.orig.tar.xz"
    if [ ! -f "$tarball" ]; then
      need_mirror
      (cd "$dl" && private_apt darktable "deb-src [signed-by=$keyring] $mirror bookworm main" -- \
          source --download-only --tar-only -qq darktable >/dev/null)
    fi
    echo "603a39c6074291a601f7feb16ebb453fd0c5b02a6f5d3c7ab6db612eadc97bac  $tarball" | sha256sum -c --quiet
    rm -rf "$rawspeed_src.tmp" && mkdir -p "$rawspeed_src.tmp"
    tar -xJf "$tarball" -C "$rawspeed_src.tmp" --strip-components=4 --no-same-owner \
        darktable-4.2.1/src/external/rawspeed
    rm -rf "$rawspeed_src" && mv "$rawspeed_src.tmp" "$rawspeed_src"
  fi
  log "building rawspeed"
  # Sixteen sources to a compiler run: far less CPU time than one run each,
  # which a fresh two-core machine feels.
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S "$rawspeed_src" -B "$rawspeed_build" -G Ninja "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
    -DBINARY_PACKAGE_BUILD=ON -DRAWSPEED_ENABLE_DEBUG_INFO=OFF \
    -DRAWSPEED_ENABLE_WERROR=OFF -DBUILD_TESTING=OFF -DBUILD_TOOLS=OFF -DBUILD_BENCHMARKING=OFF \
    -DBUILD_FUZZERS=OFF -DBUILD_DOCS=OFF -DUSE_XMLLINT=OFF -DWITH_OPENMP=OFF -DWITH_PUGIXML=ON \
    -DUSE_BUNDLED_PUGIXML=OFF -DWITH_JPEG=ON -DWITH_ZLIB=ON -DUSE_BUNDLED_ZLIB=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON >/dev/null
  cmake --build "$rawspeed_build" --target rawspeed -- -j"$(nproc)" >/dev/null
fi

# --- ONNX Runtime: the CPU library from npm, the C API header from Debian 13 --
ort_dir="$deps/onnxruntime"
ort_version="1.31.1"
ort_sha256="f19a4da48c4c65e0cdccff82354482f657fa91a3455b66174195b94ca55b0e6f"  # libonnxruntime.so.1
if [ ! -f "$ort_dir/lib/libonnxruntime.so.1" ]; then
  log "fetching onnxruntime-node $ort_version"
  tmp="$deps/ort-tmp"; rm -rf "$tmp"; mkdir -p "$tmp" "$ort_dir/lib"
  (cd "$tmp" && npm pack --silent "onnxruntime-node@$ort_version" >/dev/null)
  tar -xzf "$tmp"/onnxruntime-node-*.tgz -C "$tmp" --no-same-owner package/bin/napi-v6/linux/x64/libonnxruntime.so.1
  echo "$ort_sha256  $tmp/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" | sha256sum -c --quiet
  cp "$tmp/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$ort_dir/lib/"
  rm -rf "$tmp"
fi
ort_header_version="1.21.0+dfsg-1"
ort_header_sha256="14f7d959d5deacbcf1504830d4189f91fc67382b399ed9ae9d3aa9c4050ced08"  # its .deb
if [ ! -f "$ort_dir/include/onnxruntime_c_api.h" ]; then
  log "fetching the ONNX Runtime C API header from Debian 13"
  tmp="$deps/ort-hdr"; rm -rf "$tmp"; mkdir -p "$tmp"
  need_mirror
  (cd "$tmp" && private_apt trixie "deb [signed-by=$keyring] $mirror trixie main" -- \
      download -qq "libonnxruntime-dev=$ort_header_version" >/dev/null)
  echo "$ort_header_sha256  $(echo "$tmp"/libonnxruntime-dev_*.deb)" | sha256sum -c --quiet
  dpkg-deb -x "$tmp"/libonnxruntime-dev_*.deb "$tmp/x"
  mkdir -p "$ort_dir/include"
  cp "$tmp"/x/usr/include/onnxruntime/*.h "$ort_dir/include/"
  rm -rf "$tmp"
fi

log "dependencies ready"
