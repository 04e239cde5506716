#!/usr/bin/env bash
# One step of the install test; CTest passes the build's settings in the environment.
#   stage      cmake --install into a fresh prefix under the build tree
#   layout     the installed files: SONAME links, headers, package files, converter, man page
#   exports    the installed libraries export exactly their entry points
#   consumers  builds a find_package host and a pkg-config host and runs them on pictures
#   render     the same for the renderer (in a folder of its own): both hosts draw pictures
#   cleanup    removes the prefix and the hosts' build trees
set -euo pipefail

step="$1"
stage="$ZEDPICT_STAGE"
work="$ZEDPICT_WORK"
lib="$stage/$ZEDPICT_LIBDIR"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# True when the program at $1 loads libzedpict from the installed prefix (ldd prints the path
# it resolved, $ORIGIN and ".." included).
loads_installed_library() {
  local path
  path="$(env -u LD_LIBRARY_PATH ldd "$1" | awk '$1 ~ /^libzedpict[.]so/ { print $3 }')"
  [ -n "$path" ] && [ "$(readlink -f "$path")" = "$(readlink -f "$lib/libzedpict.so.$ZEDPICT_SOVERSION")" ]
}

# Like loads_installed_library, for libzedpict-render.
loads_installed_renderer() {
  local path
  path="$(env -u LD_LIBRARY_PATH ldd "$1" | awk '$1 ~ /^libzedpict-render[.]so/ { print $3 }')"
  [ -n "$path" ] && [ "$(readlink -f "$path")" = "$(readlink -f "$lib/libzedpict-render.so.$ZEDPICT_SOVERSION")" ]
}

case "$step" in
stage)
  rm -rf "$stage" "$work" "$work-render"
  cmake --install "$ZEDPICT_BUILD_DIR" --prefix "$stage" ||
    fail "cmake --install failed; the library and the converter must be built first (cmake --build)"
  ;;

cleanup)
  rm -rf "$stage" "$work" "$work-render"
  ;;

layout)
  real="$(readlink -f "$lib/libzedpict.so")"
  [ -f "$real" ] || fail "libzedpict.so does not lead to a file"
  [ -L "$lib/libzedpict.so.$ZEDPICT_SOVERSION" ] || fail "no libzedpict.so.$ZEDPICT_SOVERSION link"
  soname="$(objdump -p "$real" | awk '$1 == "SONAME" { print $2 }')"
  [ "$soname" = "libzedpict.so.$ZEDPICT_SOVERSION" ] || fail "SONAME is '$soname'"
  for h in zedpict.h zedpict.hpp; do
    cmp -s "$ZEDPICT_SOURCE_DIR/include/$h" "$stage/include/$h" || fail "include/$h differs from the source"
  done
  for f in "$ZEDPICT_LIBDIR/cmake/zedpict/zedpictConfig.cmake" \
           "$ZEDPICT_LIBDIR/cmake/zedpict/zedpictConfigVersion.cmake" \
           "$ZEDPICT_LIBDIR/cmake/zedpict/zedpictTargets.cmake" \
           "$ZEDPICT_LIBDIR/pkgconfig/zedpict.pc"; do
    [ -f "$stage/$f" ] || fail "$f is not installed"
  done
  if [ "$ZEDPICT_RENDER" = 1 ]; then
    [ -L "$lib/libzedpict-render.so" ] || fail "no libzedpict-render.so link"
    soname="$(objdump -p "$(readlink -f "$lib/libzedpict-render.so")" | awk '$1 == "SONAME" { print $2 }')"
    [ "$soname" = "libzedpict-render.so.$ZEDPICT_SOVERSION" ] || fail "the renderer's SONAME is '$soname'"
    cmp -s "$ZEDPICT_SOURCE_DIR/include/zedpict_render.h" "$stage/include/zedpict_render.h" ||
      fail "include/zedpict_render.h differs from the source"
    [ -f "$lib/pkgconfig/zedpict-render.pc" ] || fail "zedpict-render.pc is not installed"
    # The archive layer alone, for the converter: a runtime library, no link to build with.
    archive="$lib/libzedpict-archive.so.$ZEDPICT_SOVERSION"
    [ -e "$archive" ] || fail "libzedpict-archive.so.$ZEDPICT_SOVERSION is not installed"
    [ ! -e "$lib/libzedpict-archive.so" ] || fail "libzedpict-archive.so is installed"
    soname="$(objdump -p "$(readlink -f "$archive")" | awk '$1 == "SONAME" { print $2 }')"
    [ "$soname" = "libzedpict-archive.so.$ZEDPICT_SOVERSION" ] || fail "the archive library's SONAME is '$soname'"
    if objdump -p "$(readlink -f "$archive")" | awk '$1 == "NEEDED" { print $2 }' | grep -qE 'cairo|fontconfig|freetype|pixman'; then
      fail "the archive library needs the renderer's libraries"
    fi
  fi
  if [ "${ZEDPICT_QT:-0}" = 1 ] && [[ "$ZEDPICT_QT_PLUGIN_DIR" != /* ]]; then
    # The Qt plugin lies in the prefix's plugin folder and loads the installed renderer.
    plugin="$stage/$ZEDPICT_QT_PLUGIN_DIR/libqzedpict.so"
    [ -f "$plugin" ] || fail "the Qt plugin is not installed at $ZEDPICT_QT_PLUGIN_DIR"
    loads_installed_renderer "$plugin" || fail "the installed Qt plugin does not load the installed renderer"
  fi
  # The package files name no part of the build or source tree (the prefix aside, which lies
  # inside the build tree here).
  package="$(cat "$stage/$ZEDPICT_LIBDIR"/cmake/zedpict/* "$stage/$ZEDPICT_LIBDIR"/pkgconfig/zedpict*.pc)"
  package="${package//"$stage"/}"
  for tree in "$ZEDPICT_BUILD_DIR" "$ZEDPICT_SOURCE_DIR"; do
    [[ "$package" != *"$tree"* ]] || fail "the package files name $tree"
  done
  if [ "$ZEDPICT_CLI" = 1 ]; then
    [ -f "$stage/$ZEDPICT_MANDIR/man1/zedpict.1" ] || fail "the man page is not installed"
    # Runs from the prefix alone: the converter finds the installed library through its RPATH.
    version="$(env -u LD_LIBRARY_PATH "$stage/$ZEDPICT_BINDIR/zedpict" --version)" ||
      fail "the installed converter does not run"
    echo "installed converter: $version"
    loads_installed_library "$stage/$ZEDPICT_BINDIR/zedpict" ||
      fail "the installed converter does not load the installed library"
    # Every option the converter's help names is documented in the man page.
    man="$(sed 's/\\-/-/g' "$stage/$ZEDPICT_MANDIR/man1/zedpict.1")"
    for command in "" info decode encode; do
      # shellcheck disable=SC2086
      help="$("$stage/$ZEDPICT_BINDIR/zedpict" $command --help)" || fail "zedpict $command --help fails"
      for option in $(grep -oE -- '(^|[[:space:]])--?[a-z][a-z-]*' <<<"$help" | sed 's/^[[:space:]]*//' | sort -u); do
        grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$man" ||
          fail "the man page does not document $option (zedpict $command --help)"
      done
    done
  fi
  echo "layout ok"
  ;;

exports)
  exported() {
    nm -D --defined-only "$1" | awk 'NF >= 3 { print $3 }' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
  }
  expected="WEP ZEDCLOSE ZEDCONTROL ZEDGETLINE ZEDOPEN ZEDPUTLINE ZEDSEEK zedErrorText zedVersion"
  actual="$(exported "$lib/libzedpict.so.$ZEDPICT_SOVERSION")"
  echo "exported: $actual"
  [ "$actual" = "$expected" ] || fail "expected exactly: $expected"
  if [ "$ZEDPICT_RENDER" = 1 ]; then
    # The renderer's entry points are the functions its headers (drawing and archives) declare,
    # and nothing else.
    expected="$(cat "$ZEDPICT_SOURCE_DIR/include/zedpict_render.h" \
                  "$ZEDPICT_SOURCE_DIR/include/zedpict_archive.h" |
                grep -oE '\bzed(Render|Archive)[A-Za-z]+\(' | tr -d '(' | LC_ALL=C sort -u |
                tr '\n' ' ' | sed 's/ $//')"
    actual="$(exported "$lib/libzedpict-render.so.$ZEDPICT_SOVERSION")"
    echo "renderer exports: $actual"
    [ "$actual" = "$expected" ] || fail "the renderer should export exactly: $expected"
    # The archive library: the functions of the archive header, and the status texts.
    expected="$( (grep -oE '\bzedArchive[A-Za-z]+\(' "$ZEDPICT_SOURCE_DIR/include/zedpict_archive.h" |
                  tr -d '('; echo zedRenderStatusText) | LC_ALL=C sort -u | tr '\n' ' ' | sed 's/ $//')"
    actual="$(exported "$lib/libzedpict-archive.so.$ZEDPICT_SOVERSION")"
    echo "archive library exports: $actual"
    [ "$actual" = "$expected" ] || fail "the archive library should export exactly: $expected"
  fi
  ;;

consumers)
  rm -rf "$work"
  mkdir -p "$work"
  flags="$ZEDPICT_CONSUMER_FLAGS"
  generator=(-G "$ZEDPICT_GENERATOR")
  [ -n "$ZEDPICT_MAKE_PROGRAM" ] && generator+=(-DCMAKE_MAKE_PROGRAM="$ZEDPICT_MAKE_PROGRAM")

  # find_package host, C++ through zedpict.hpp. Only the prefix is given: no path into the
  # source or build tree.
  cmake -S "$ZEDPICT_CONSUMERS/cmake_consumer" -B "$work/cmake" "${generator[@]}" \
    -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_CXX_COMPILER="$CXX" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags ${ZEDPICT_CONSUMER_LINK_FLAGS:-}" >/dev/null
  cmake --build "$work/cmake"

  # pkg-config host, plain C. Only the installed zedpict.pc is visible to pkg-config.
  export PKG_CONFIG_LIBDIR="$lib/pkgconfig"
  unset PKG_CONFIG_PATH
  pkg-config --exists zedpict || fail "pkg-config does not find zedpict"
  [ "$(pkg-config --variable=prefix zedpict)" = "$stage" ] ||
    fail "zedpict.pc names the prefix $(pkg-config --variable=prefix zedpict)"
  libdir="$(pkg-config --variable=libdir zedpict)"
  [ "$(readlink -f "$libdir")" = "$(readlink -f "$lib")" ] || fail "pkg-config libdir is $libdir"
  # shellcheck disable=SC2046,SC2086
  "$CC" -std=c11 -Wall -Wextra -Werror -Wpedantic -Wconversion -Wsign-conversion $flags $(pkg-config --cflags zedpict) \
    "$ZEDPICT_CONSUMERS/pkgconfig_consumer/main.c" -o "$work/pc_consumer" \
    $(pkg-config --libs zedpict) -Wl,-rpath,"$libdir" ${ZEDPICT_CONSUMER_LINK_FLAGS:-}

  cpp="$work/cmake/consumer"
  pc="$work/pc_consumer"
  loads_installed_library "$cpp" || fail "the find_package host does not load the installed library"
  loads_installed_library "$pc" || fail "the pkg-config host does not load the installed library"
  picture="$work/written.pict"
  written="$("$cpp" write "$picture")" || fail "the find_package host could not write a picture"
  echo "written: $written"
  both_read() {
    a="$("$cpp" read "$1")" || fail "the find_package host could not read $1"
    b="$("$pc" "$1")" || fail "the pkg-config host could not read $1"
    echo "$1: find_package host: $a; pkg-config host: $b"
    [ "$a" = "$b" ] || fail "the two hosts disagree on $1"
  }
  both_read "$picture"
  [ "$a" = "$written" ] || fail "read back '$a', wrote '$written'"
  if [ -f "$ZEDPICT_SAMPLE" ]; then both_read "$ZEDPICT_SAMPLE"; fi

  # The real pictures of the shared corpus, when it is present: the size each manifest line
  # lists, or a failure from both hosts for a picture the library refuses.
  manifest="$ZEDPICT_CORPUS/MANIFEST.tsv"
  if [ -f "$manifest" ]; then
    while IFS=$'\t' read -r file result width height _; do
      [ -n "$file" ] || continue
      p="$ZEDPICT_CORPUS/$file"
      if [ "$result" = 0 ]; then
        both_read "$p"
        [ "${a%% *}" = "${width}x${height}" ] || fail "$p: read ${a%% *}, the manifest lists ${width}x${height}"
      else
        if "$cpp" read "$p" >/dev/null 2>&1 || "$pc" "$p" >/dev/null 2>&1; then
          fail "$p: a host read a picture the manifest lists as failing ($result)"
        fi
        echo "$p: refused by both hosts"
      fi
    done < <(tail -n +2 "$manifest")
  else
    echo "no shared corpus at $ZEDPICT_CORPUS; only the written picture and the sample"
  fi
  echo "consumers ok"
  ;;

render)
  if [ "$ZEDPICT_RENDER" != 1 ]; then
    echo "the renderer is not part of this build"
    exit 0
  fi
  rm -rf "$work-render"
  mkdir -p "$work-render"
  flags="$ZEDPICT_CONSUMER_FLAGS"
  generator=(-G "$ZEDPICT_GENERATOR")
  [ -n "$ZEDPICT_MAKE_PROGRAM" ] && generator+=(-DCMAKE_MAKE_PROGRAM="$ZEDPICT_MAKE_PROGRAM")
  source="$ZEDPICT_CONSUMERS/render_consumer"

  # find_package(zedpict COMPONENTS render), with only the prefix given.
  cmake -S "$source" -B "$work-render/cmake" "${generator[@]}" \
    -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_C_COMPILER="$CC" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags ${ZEDPICT_CONSUMER_LINK_FLAGS:-}" >/dev/null
  cmake --build "$work-render/cmake"

  # pkg-config zedpict-render, with only the installed .pc files visible.
  export PKG_CONFIG_LIBDIR="$lib/pkgconfig"
  unset PKG_CONFIG_PATH
  pkg-config --exists zedpict-render || fail "pkg-config does not find zedpict-render"
  [ "$(pkg-config --variable=prefix zedpict-render)" = "$stage" ] ||
    fail "zedpict-render.pc names the prefix $(pkg-config --variable=prefix zedpict-render)"
  libdir="$(pkg-config --variable=libdir zedpict-render)"
  # shellcheck disable=SC2046,SC2086
  "$CC" -std=c11 -Wall -Wextra -Werror -Wpedantic -Wconversion -Wsign-conversion $flags \
    $(pkg-config --cflags zedpict-render) "$source/main.c" -o "$work-render/pc_consumer" \
    $(pkg-config --libs zedpict-render) -Wl,-rpath,"$libdir" ${ZEDPICT_CONSUMER_LINK_FLAGS:-}

  cm="$work-render/cmake/render_consumer"
  pc="$work-render/pc_consumer"
  for host in "$cm" "$pc"; do
    loads_installed_renderer "$host" || fail "$host does not load the installed renderer"
  done
  version="$(pkg-config --modversion zedpict-render)"
  # Both hosts draw the same pixels, at the picture's own size and fitted to a box, or both
  # refuse the picture.
  draw_both() {
    if ! a="$("$cm" "$@" 2>&1)"; then
      if b="$("$pc" "$@" 2>&1)"; then fail "only the pkg-config host drew $*"; fi
      echo "$*: refused by both hosts ($a)"
      return 1
    fi
    b="$("$pc" "$@")" || fail "the pkg-config host could not draw $*"
    echo "$*: find_package host: $a; pkg-config host: $b"
    [ "$a" = "$b" ] || fail "the two hosts disagree on $*"
    [ "${a%% *}" = "version=$version" ] || fail "the library reports ${a%% *}, the package $version"
  }
  pictures=("$ZEDPICT_SAMPLE")
  if [ -f "$ZEDPICT_CORPUS/MANIFEST.tsv" ]; then
    while IFS=$'\t' read -r file _; do
      [ -n "$file" ] && pictures+=("$ZEDPICT_CORPUS/$file")
    done < <(tail -n +2 "$ZEDPICT_CORPUS/MANIFEST.tsv")
  fi
  drawn=0
  for p in "${pictures[@]}"; do
    [ -f "$p" ] || continue
    draw_both "$p" || continue
    drawn=$((drawn + 1))
    draw_both "$p" 64 64 || fail "$p is drawn at its own size, not to fit 64 x 64"
    size="$(awk '{ print $2 }' <<<"$a")"
    w="${size%x*}"
    h="${size#*x}"
    [ "$w" -le 64 ] && [ "$h" -le 64 ] && { [ "$w" = 64 ] || [ "$h" = 64 ]; } ||
      fail "$p drawn to fit 64 x 64 is $size"
  done
  [ "$drawn" -gt 0 ] || fail "no picture drawn"
  if draw_both "$0"; then fail "the renderer drew a shell script"; fi
  echo "render consumers ok"
  ;;

*)
  fail "unknown step $step"
  ;;
esac
