#!/usr/bin/env bash
# One step of the install test; CTest passes the build's settings in the environment.
#   stage      cmake --install into a fresh prefix under the build tree
#   layout     the installed files: SONAME links, headers, package files, converter, man page
#   exports    the installed library exports exactly the entry points and zedErrorText
#   consumers  builds a find_package host and a pkg-config host and runs them on pictures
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

case "$step" in
stage)
  rm -rf "$stage" "$work"
  cmake --install "$ZEDPICT_BUILD_DIR" --prefix "$stage" ||
    fail "cmake --install failed; the library and the converter must be built first (cmake --build)"
  ;;

cleanup)
  rm -rf "$stage" "$work"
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
  # The package files name no part of the build or source tree (the prefix aside, which lies
  # inside the build tree here).
  package="$(cat "$stage/$ZEDPICT_LIBDIR"/cmake/zedpict/* "$stage/$ZEDPICT_LIBDIR/pkgconfig/zedpict.pc")"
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
  expected="WEP ZEDCLOSE ZEDCONTROL ZEDGETLINE ZEDOPEN ZEDPUTLINE ZEDSEEK zedErrorText"
  actual="$(nm -D --defined-only "$lib/libzedpict.so.$ZEDPICT_SOVERSION" | awk 'NF >= 3 { print $3 }' |
            sort | tr '\n' ' ' | sed 's/ $//')"
  echo "exported: $actual"
  [ "$actual" = "$expected" ] || fail "expected exactly: $expected"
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

*)
  fail "unknown step $step"
  ;;
esac
