# Sourced by scripts/test-sanitizers and scripts/fuzz-readers: both use one
# clang 14 build with AddressSanitizer and UndefinedBehaviorSanitizer whose
# code is also instrumented for libFuzzer's coverage, so the engine is
# compiled once for the tests and the fuzz programs. Every check stops the
# program at its first finding with a failing exit code
# (-fno-sanitize-recover=all, halt_on_error). Leak reports are off, as Qt
# keeps much until the process ends; that switch hides no other report
# (LSAN_OPTIONS=exitcode=0 would). Line tables only, as in ./test: reports
# keep file and line, the programs stay small on disk.
SANITIZE_BUILD_DIR=${KARVEL_SANITIZE_BUILD_DIR:-build-sanitize}
JOBS=${KARVEL_JOBS:-$(nproc)}
# Also for the test discovery that runs during the build.
export ASAN_OPTIONS=detect_leaks=0:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

configure_sanitized_build() {
  local flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  CXX=clang++-14 CXXFLAGS="$flags -fsanitize=fuzzer-no-link" \
    LDFLAGS="-fsanitize=address,undefined" \
    cmake -S . -B "$SANITIZE_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARVEL_BUILD_TESTS=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DKARVEL_BUILD_BENCH=OFF >/dev/null
}
