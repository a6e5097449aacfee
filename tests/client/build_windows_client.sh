#!/bin/bash
# Builds the client library (corvano_client.dll), its C example
# (corvano_collect.exe), its interface check (corvano_abi_check.exe) and its
# own tests (corvano_client_tests.exe, GoogleTest from /usr/src/googletest) for
# Windows with MinGW-w64, from the client's own project (only its sources are
# compiled, warnings as errors), then checks the files statically:
#   - each is PE32+ x86-64 (x86_64) or PE32 i386 (i686);
#   - the DLL exports exactly the header's functions, undecorated (so Delphi's
#     cdecl, VB6 through a declared wrapper and .NET P/Invoke bind them by name);
#   - it imports only KERNEL32, msvcrt and WS2_32 (the C++ runtime is linked in);
#   - it carries the version of client/version.cmake in its resource.
# 32-bit programs cannot run on these machines: the i686 build is checked so
# only; the run-time tests cover the x86_64 build (under Wine).
#   build_windows_client.sh SOURCE_DIR BUILD_DIR [x86_64|i686]
# Exit code 77 (skipped) when MinGW-w64 for ARCH is not installed and the test
# does not run as root (as root, scripts/deps.sh has installed it: a failure).
set -eu
src=$1
out=$2
arch=${3:-x86_64}
case "$arch" in
  x86_64) toolchain=mingw-w64.cmake; format=pei-x86-64; package=g++-mingw-w64-x86-64 ;;
  i686) toolchain=mingw-w64-i686.cmake; format=pei-i386; package=g++-mingw-w64-i686 ;;
  *) echo "unknown architecture $arch"; exit 2 ;;
esac
prefix=$arch-w64-mingw32
if ! command -v "$prefix-g++-posix" >/dev/null; then
  . "$(dirname "$0")/../support/skips.sh"
  missing_tool "MinGW-w64 ($prefix-g++-posix, Debian $package) is not installed"
fi
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$src/client" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$src/client/cmake/$toolchain" \
  -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$out" -j 2
status=0
fail() { echo "FAILED: $*"; status=1; }
for f in corvano_client.dll corvano_collect.exe corvano_abi_check.exe corvano_client_tests.exe; do
  [ -f "$out/$f" ] || { echo "$out/$f was not built"; exit 1; }
  got=$("$prefix-objdump" -f "$out/$f" | sed -n 's/.*file format //p')
  [ "$got" = "$format" ] || fail "$f is $got, not $format"
done
dll=$out/corvano_client.dll
# Exactly the header's functions, by name.
wanted=$(sed -n 's/^CORVANO_API .*CORVANO_CALL \(corvano_[a-z0-9_]*\)(.*/\1/p' "$src/client/include/corvano_client.h" | sort)
exported=$("$prefix-objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
           sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p' | sort)
[ -n "$wanted" ] || fail "no function found in the header"
if [ "$exported" != "$wanted" ]; then
  fail "the exports differ from the header's functions:"
  diff <(echo "$wanted") <(echo "$exported") || true
fi
# Nothing but the system's DLLs.
deps=$("$prefix-objdump" -p "$dll" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
[ "$deps" = "kernel32.dll msvcrt.dll ws2_32.dll " ] || fail "corvano_client.dll needs other DLLs: $deps"
# The version resource says the version of version.cmake.
version=$(sed -n 's/^set(CORVANO_CLIENT_VERSION \([0-9.]*\))/\1/p' "$src/client/version.cmake")
# (VS_VERSION_INFO strings are UTF-16).
if ! /usr/bin/python3 -c "import sys; d = open(sys.argv[1], 'rb').read(); sys.exit((sys.argv[2] + '\0').encode('utf-16-le') not in d)" "$dll" "$version"; then
  fail "corvano_client.dll has no version resource $version"
fi
[ $status -eq 0 ] && echo "corvano_client.dll ($arch): $format, $(echo "$wanted" | wc -l) exports as in the header, imports $deps, version $version"
exit $status
