# The test command's sanitizer and clang builds, their configuration and the
# sanitizers' run-time options, written once for scripts/test-all.sh and
# scripts/stress-tests.sh (so a test repeated by hand runs as it does in the
# test command). Source it, then:
#   stage_configure asan|tsan|clang DIR   configures DIR unless it already is
#   stage_env asan|tsan|tsan-db           exports the sanitizer options
_stages_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Sanitizer builds: light optimisation and line tables only, to keep their
# build time down; reports still name file and line.
_stages_san_flags="-O1 -g1 -DNDEBUG"

stage_configure() {
  local stage=$1 dir=$2
  [ -f "$dir/CMakeCache.txt" ] && return 0
  case "$stage" in
    asan|tsan)
      local option=CORVANO_SANITIZE
      [ "$stage" = tsan ] && option=CORVANO_TSAN
      cmake -S "$_stages_root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -D$option=ON \
            -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$_stages_san_flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$_stages_san_flags" \
            -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
      ;;
    clang)
      # No code generation worth the name (-O0, no debug information): the
      # stage is there for the compiler's checks, -Wthread-safety among them.
      CC=clang CXX=clang++ cmake -S "$_stages_root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g0" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -g0" \
            -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
      ;;
    *) echo "stage_configure: asan, tsan or clang, not '$stage'" >&2; return 2 ;;
  esac
}

stage_env() {
  case "$1" in
    asan)
      # intercept_tls_get_addr=0: the Firebird engine is a plugin the client
      # library loads and unloads with its thread-local storage; the
      # sanitizer's record of that dynamic TLS goes stale when the plugin is
      # unloaded, and the leak check at exit then crashes reading it
      # ("Tracer caught signal 11").
      export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=0:intercept_tls_get_addr=0"
      export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
      export LSAN_OPTIONS="suppressions=$_stages_root/tests/sanitizers/lsan.supp"
      ;;
    tsan)
      # halt_on_error turns the first report into a failed test.
      export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$_stages_root/tests/sanitizers/tsan.supp"
      ;;
    tsan-db)
      # The gateway's tests and the reload's (which fetches on a thread of
      # its own) run the embedded Firebird engine, whose many recursive locks
      # overflow TSan's deadlock detector: races only for them.
      export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$_stages_root/tests/sanitizers/tsan.supp:detect_deadlocks=0"
      ;;
    *) echo "stage_env: asan, tsan or tsan-db, not '$1'" >&2; return 2 ;;
  esac
}
