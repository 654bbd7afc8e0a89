# The build folders tools/test, tools/fuzz and tools/tsan share; sourced, not run.
#   fg_configure DIR ARGS...   configures DIR, starting it afresh when its compiler changed
#   fg_ctest DIR JOBS ARGS...  runs ctest in DIR: JOBS tests at once, and one of the JACK tests
#                              on top of them (tests/CMakeLists.txt)
# FG_RELEASE_ARGS: the normal build (g++), the one users run. Line tables (-g1), not full debugging
#   information: the stacks of a crash keep their functions and lines, and the build compiles about
#   a fifth faster.
# FG_SANITIZE_ARGS: clang with the address and undefined sanitizers and libFuzzer's coverage;
#   it runs the same tests and the fuzz targets' short runs.

FG_RELEASE_DIR=build/release
FG_RELEASE_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
                 "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
FG_SANITIZE_DIR=build/sanitize
# Line tables are all the sanitizers' reports need, and compile a tenth faster than full
# debugging information. The code under test is optimised a little (-O1; test code stays at -O0):
# its tests run in less than half the time, for a build about a quarter longer.
FG_SANITIZE_ARGS=(-DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DFG_BUILD_BENCH=OFF
                  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
                  "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only")

fg_configure() {
    local dir=$1; shift
    local want="" a
    for a in "$@"; do
        case "$a" in -DCMAKE_CXX_COMPILER=*) want=${a#*=} ;; esac
    done
    # A folder set up with another compiler (the sanitizer build used g++ once) starts afresh
    # rather than through CMake's cache-reset dance.
    if [ -n "$want" ] && [ -f "$dir/CMakeCache.txt" ]; then
        local have
        have=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")
        if [ -n "$have" ] && [ "$(command -v "$want")" != "$(command -v "$have")" ]; then
            rm -rf "$dir"
        fi
    fi
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

# FG_TSAN_ARGS: clang with the thread sanitizer, for the test programs that start threads
#   (tools/tsan). Unity batches as in the sanitizer build; -O1 keeps the instrumented code
#   from running many times slower than it must.
FG_TSAN_DIR=build/tsan
FG_TSAN_ARGS=(-DCMAKE_BUILD_TYPE=Debug -DSANITIZE_THREAD=ON -DFG_BUILD_BENCH=OFF
              -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
              "-DCMAKE_C_FLAGS_DEBUG=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only")

# The resource file gives ctest JOBS "cpus" slots (two at least: a test may ask for two) and one
# "jack" slot; -j leaves room for both (a JACK test may ask for two), the slots keep the count.
fg_ctest() {
    local dir=$1 jobs=$2; shift 2
    local cpus=$((jobs > 2 ? jobs : 2))
    printf '{"version": {"major": 1, "minor": 0},\n "local": [{"cpus": [{"id": "0", "slots": %d}], "jack": [{"id": "0", "slots": %d}]}]}\n' \
        "$cpus" 1 >"$dir/ctest-resources.json"
    (cd "$dir" && ctest -j $((cpus + 2)) --resource-spec-file ctest-resources.json "$@")
}
