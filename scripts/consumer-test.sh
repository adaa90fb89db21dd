#!/bin/sh
# Uses libqel the way another project does, in a scratch folder
# (build-consumer/ by default, or $1):
#   1. configures the library with the tests, programs and benchmarks asked
#      for but GoogleTest, Google Benchmark and SDL hidden: it must still build
#      and install the library and say what it left out;
#   2. installs it into two prefixes, once static and once shared;
#   3. compiles every installed header on its own, as C11 and as C++20 (the
#      C++-only *.hpp as C++20), with nothing but -I<prefix>/include;
#   4. builds and runs a C and a C++ program against each prefix with
#      find_package(qel) and with `pkg-config --cflags --libs qel`;
#   5. builds and runs the C++ program with libqel's source tree taken in
#      through FetchContent.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
work=${1:-$root/build-consumer}
jobs=${JOBS:-$(nproc)}
consumer=$root/tests/consumer
rm -rf "$work"
mkdir -p "$work"

say() { printf '== %s\n' "$*"; }
fail() { printf 'consumer-test: %s\n' "$*" >&2; exit 1; }

# build_library <name> <cmake options...>: configure, build and install into
# $work/<name>/prefix; the configure output is kept in $work/<name>/configure.log.
build_library() {
  name=$1
  shift
  say "libqel, $name: configure, build, install"
  cmake -S "$root" -B "$work/$name/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" \
    > "$work/$name/configure.log" 2>&1 || { cat "$work/$name/configure.log"; exit 1; }
  cmake --build "$work/$name/build" -j "$jobs" > "$work/$name/build.log" 2>&1 ||
    { cat "$work/$name/build.log"; exit 1; }
  cmake --install "$work/$name/build" --prefix "$work/$name/prefix" > "$work/$name/install.log"
}

# run_consumer <program> <kind>: runs it and checks how it links libqel.
run_consumer() {
  program=$1
  kind=$2
  LD_LIBRARY_PATH="$libdir" "$program"
  if readelf -d "$program" | grep -q 'NEEDED.*libqel\.so'; then linked=shared; else linked=static; fi
  [ "$linked" = "$kind" ] || fail "$program links libqel $linked, expected $kind"
}

mkdir -p "$work/static" "$work/shared"
build_library static -DBUILD_SHARED_LIBS=OFF -DQEL_TESTS=ON -DQEL_PROGRAMS=ON -DQEL_BENCH=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_SDL=ON -DCMAKE_DISABLE_FIND_PACKAGE_SDL_image=ON
for missing in "GoogleTest not found" "Google Benchmark not found" "SDL 1.2 or SDL_image not found"; do
  grep -q "$missing" "$work/static/configure.log" || fail "the configure did not say: $missing"
done
build_library shared -DBUILD_SHARED_LIBS=ON -DQEL_TESTS=OFF

for kind in static shared; do
  prefix=$work/$kind/prefix
  pc=$(find "$prefix" -name qel.pc)
  [ -n "$pc" ] || fail "no qel.pc under $prefix"
  pcdir=$(dirname "$pc")
  libdir=$(dirname "$pcdir")
  out=$work/$kind/out
  mkdir -p "$out"

  if [ "$kind" = shared ]; then
    soname=$(readelf -d "$libdir/libqel.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    major=$(sed -n 's/^#define QEL_VERSION_MAJOR //p' "$prefix/include/qel/qel_version.h")
    [ "$soname" = "libqel.so.$major" ] || fail "soname '$soname', expected libqel.so.$major"
  fi

  say "$kind: every installed header on its own, as C11 and as C++20"
  private=$(find "$prefix/include" -name '*_impl.h' -o -name '*_testing.h')
  [ -z "$private" ] || fail "unit-private headers installed: $private"
  (
    cd "$out"
    for header in $(cd "$prefix/include" && find qel -name '*.h' | sort); do
      printf '#include <%s>\n' "$header" > header.c
      cp header.c header.cpp
      cc -std=c11 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$prefix/include" header.c ||
        fail "$header does not compile on its own as C11"
      c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$prefix/include" header.cpp ||
        fail "$header does not compile on its own as C++20"
    done
    for header in $(cd "$prefix/include" && find qel -name '*.hpp' | sort); do
      printf '#include <%s>\n' "$header" > header.cpp
      c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$prefix/include" header.cpp ||
        fail "$header does not compile on its own as C++20"
    done
  )

  say "$kind: pkg-config"
  version=$(PKG_CONFIG_PATH=$pcdir pkg-config --modversion qel)
  header_version=$(sed -n 's/^#define QEL_VERSION_[A-Z]* \([0-9][0-9]*\)$/\1/p' \
                   "$prefix/include/qel/qel_version.h" | paste -sd.)
  [ "$version" = "$header_version" ] ||
    fail "qel.pc says version $version, the headers another"
  flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs qel)
  # shellcheck disable=SC2086
  cc -std=c11 -Wall -Wextra -Wpedantic -Werror -I"$consumer/include" "$consumer/consumer.c" $flags -o "$out/pc_c"
  # shellcheck disable=SC2086
  c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -I"$consumer/include" "$consumer/consumer.cpp" $flags -o "$out/pc_cxx"
  run_consumer "$out/pc_c" "$kind"
  run_consumer "$out/pc_cxx" "$kind"

  for lang in C CXX; do
    say "$kind: find_package(qel), $lang program"
    cmake -S "$consumer" -B "$out/cmake_$lang" -G Ninja -DCONSUMER_LANG=$lang \
      -DCMAKE_PREFIX_PATH="$prefix" > "$out/cmake_$lang.log" 2>&1 || { cat "$out/cmake_$lang.log"; exit 1; }
    cmake --build "$out/cmake_$lang" > "$out/cmake_$lang.build.log" 2>&1 ||
      { cat "$out/cmake_$lang.build.log"; exit 1; }
    run_consumer "$out/cmake_$lang/consumer" "$kind"
  done
done

say "FetchContent of the source tree, C++ program"
libdir=
cmake -S "$consumer" -B "$work/fetch" -G Ninja -DCONSUMER_LANG=CXX -DQEL_SOURCE_DIR="$root" \
  > "$work/fetch.log" 2>&1 || { cat "$work/fetch.log"; exit 1; }
grep -q "tests not built" "$work/fetch.log" || fail "libqel as a dependency built its tests"
cmake --build "$work/fetch" -j "$jobs" > "$work/fetch.build.log" 2>&1 || { cat "$work/fetch.build.log"; exit 1; }
run_consumer "$work/fetch/consumer" static

say "consumer test passed"
