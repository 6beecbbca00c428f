#!/usr/bin/env bash
# Builds the program for 64-bit Windows 10 and 11 on Debian 12 and leaves
#   build/hostwatch_1.0_win64.zip        the program folder: hostwatch.exe and the DLLs it needs
#   build/hostwatch_1.0_win64_setup.exe  an NSIS installer for the current user, no administrator rights
#
# Debian has no Qt for Windows, so the first run builds Qt Core, Gui and
# Widgets (and Test, for the tests) with mingw-w64 from Debian's own Qt
# source, the same version as the host's Qt tools, and keeps them in a cache
# folder outside the checkout ($HW_WIN_CACHE, by default
# ~/.cache/hostwatch-win); later runs, and CI on the same machine, reuse it.
#
#   HW_WIN_TESTS=1   also builds the tests for Windows (build-win/tests), to run under Wine
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SETUP="windows"
[ "${HW_WIN_TESTS:-0}" = 1 ] && SETUP="windows wintests"
# shellcheck source=scripts/setup.sh
source "$ROOT/scripts/setup.sh"

CACHE="${HW_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/hostwatch-win}"
QT_VERSION_DEB="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)"
QT_PREFIX="$CACHE/qt-$QT_VERSION_DEB-mingw64"
WIN_BUILD="${WIN_BUILD_DIR:-$ROOT/build-win}"
MINGW=x86_64-w64-mingw32

# The Debian mirror the machine already uses for bookworm's main component,
# for a source list of our own: /etc/apt stays untouched.
debian_mirror() {
  apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(COMPONENT)' 2>/dev/null |
    awk '$2 == "bookworm" && $3 == "main" { print $1; exit }'
}

fetch_qt_source() {
  local apt="$CACHE/apt" mirror
  mirror="$(debian_mirror)"
  [ -n "$mirror" ] || { echo "windows: no Debian 12 (bookworm) mirror in apt's sources" >&2; exit 1; }
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$CACHE/src"
  echo "deb-src $mirror bookworm main" >"$apt/sources.list"
  local opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
              -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User="$(id -un)")
  echo "windows: fetching Debian's Qt source (qt6-base $QT_VERSION_DEB) from $mirror"
  apt-get "${opts[@]}" update
  (cd "$CACHE/src" && apt-get "${opts[@]}" source --download-only "qt6-base=$QT_VERSION_DEB")
  rm -rf "$CACHE/src/qtbase"
  (cd "$CACHE/src" && dpkg-source -x ./qt6-base_"${QT_VERSION_DEB#*:}".dsc qtbase >/dev/null)
}

build_qt() {
  [ -f "$QT_PREFIX/.complete" ] && return 0
  local started=$SECONDS
  fetch_qt_source
  local build="$CACHE/qt-build"
  rm -rf "$build" "$QT_PREFIX"
  echo "windows: building Qt for Windows into $QT_PREFIX (about 15 minutes on 2 cores, once)"
  # The host's Qt tools (moc, rcc, uic) are Debian's, of the same version.
  # Bundled third-party code throughout: the Windows Qt must not look for
  # Debian's own (Linux) libraries. Debian's source leaves out wintab (no
  # tablet events) and we ship no OpenGL.
  cmake -S "$CACHE/src/qtbase" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$QT_PREFIX" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DBUILD_SHARED_LIBS=ON \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF -DFEATURE_icu=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_tabletevent=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_testlib=ON -DFEATURE_zstd=OFF -DFEATURE_openssl=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF \
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
  cmake --build "$build" -j"$(nproc)"
  cmake --install "$build" >/dev/null
  rm -rf "$build" "$CACHE/src/qtbase"
  touch "$QT_PREFIX/.complete"
  echo "windows: Qt for Windows built in $((SECONDS - started)) s"
}

build_qt
[ "${HW_WIN_STAGE:-}" = qt ] && exit 0

# The program, then its folder: hostwatch.exe, the DLLs it loads (followed
# through their imports, from Qt's and mingw-w64's folders; Windows' own DLLs
# are on every machine) and the Qt plugins that open its window.
build_program() {
  echo "windows: building the program in $WIN_BUILD"
  local tests=OFF
  [ "${HW_WIN_TESTS:-0}" = 1 ] && tests=ON
  cmake -S "$ROOT" -B "$WIN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$QT_PREFIX" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DHW_BUILD_TESTS="$tests" -DHW_BUILD_BENCH=OFF -DHW_WERROR=ON >/dev/null
  cmake --build "$WIN_BUILD" -j"$(nproc)"
}

DLL_DIRS=()
dll_dirs() {
  DLL_DIRS=("$QT_PREFIX/bin" "$(dirname "$($MINGW-g++-posix -print-file-name=libstdc++-6.dll)")"
            "/usr/$MINGW/lib")
}

# The DLLs a module imports that come from our folders, recursively.
copy_imports() {
  local module="$1" dest="$2" dll dir found
  for dll in $($MINGW-objdump -p "$module" | awk '/DLL Name:/ { print $3 }'); do
    [ -e "$dest/$dll" ] && continue
    found=""
    for dir in "${DLL_DIRS[@]}"; do
      if [ -f "$dir/$dll" ]; then found="$dir/$dll"; break; fi
    done
    [ -n "$found" ] || continue # a DLL of Windows itself
    cp "$found" "$dest/$dll"
    copy_imports "$dest/$dll" "$dest"
  done
}

program_folder() {
  local dir="$1"
  rm -rf "$dir"
  mkdir -p "$dir/platforms" "$dir/styles"
  cp "$WIN_BUILD/app/hostwatch.exe" "$dir/"
  cp "$QT_PREFIX/plugins/platforms/qwindows.dll" "$dir/platforms/"
  cp "$QT_PREFIX/plugins/styles/qwindowsvistastyle.dll" "$dir/styles/"
  dll_dirs
  local m
  for m in "$dir/hostwatch.exe" "$dir/platforms/qwindows.dll" "$dir/styles/qwindowsvistastyle.dll"; do
    copy_imports "$m" "$dir"
  done
  find "$dir" -name '*.exe' -o -name '*.dll' | xargs $MINGW-strip --strip-unneeded
}

package() {
  local out="$ROOT/build" stage="$WIN_BUILD/package"
  local folder="$stage/hostwatch"
  mkdir -p "$out"
  program_folder "$folder"
  rm -f "$out/hostwatch_1.0_win64.zip"
  (cd "$stage" && zip -qr9 "$out/hostwatch_1.0_win64.zip" hostwatch)
  # The installer installs, and its uninstaller removes, exactly these files.
  local f rel
  {
    echo '!macro InstallFiles'
    while IFS= read -r f; do
      rel="${f#"$folder"/}"
      echo "  SetOutPath \"\$INSTDIR\\$(dirname "$rel" | sed 's|^\.$||; s|/|\\|g')\""
      echo "  File \"$f\""
    done < <(find "$folder" -type f | sort)
    echo '  SetOutPath "$INSTDIR"'
    echo '!macroend'
    echo '!macro RemoveFiles'
    while IFS= read -r f; do
      rel="${f#"$folder"/}"
      echo "  Delete \"\$INSTDIR\\${rel//\//\\}\""
    done < <(find "$folder" -type f | sort)
    while IFS= read -r f; do
      rel="${f#"$folder"/}"
      echo "  RMDir \"\$INSTDIR\\${rel//\//\\}\""
    done < <(find "$folder" -mindepth 1 -type d | sort -r)
    echo '!macroend'
  } >"$stage/files.nsh"
  makensis -V2 -DVERSION=1.0 -DICON="$WIN_BUILD/app/hostwatch.ico" -DFILES="$stage/files.nsh" \
    -DOUTFILE="$out/hostwatch_1.0_win64_setup.exe" "$ROOT/packaging/windows/hostwatch.nsi"
  echo "windows: $(du -k "$out/hostwatch_1.0_win64.zip" | cut -f1) KiB build/hostwatch_1.0_win64.zip"
  echo "windows: $(du -k "$out/hostwatch_1.0_win64_setup.exe" | cut -f1) KiB build/hostwatch_1.0_win64_setup.exe"
}

build_program
package
