#!/bin/bash
# Builds the client library (corvano_client.dll) and its C example
# (corvano_collect.exe) for Windows with MinGW-w64, from the client's own
# project: only its sources are compiled. Exit code 77 (skipped) when MinGW-w64
# is not installed (scripts/deps.sh installs it).
#   build_windows_client.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
out=$2
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  . "$(dirname "$0")/../support/skips.sh"
  missing_tool "MinGW-w64 (x86_64-w64-mingw32-g++-posix, Debian g++-mingw-w64-x86-64) is not installed"
fi
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$src/client" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$src/client/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$out" -j 2
for f in corvano_client.dll corvano_collect.exe; do
  [ -f "$out/$f" ] || { echo "$out/$f was not built"; exit 1; }
done
# Nothing but the system's DLLs: the C++ runtime is linked in.
deps=$(x86_64-w64-mingw32-objdump -p "$out/corvano_client.dll" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
if [ "$deps" != "kernel32.dll msvcrt.dll ws2_32.dll " ]; then
  echo "corvano_client.dll needs other DLLs: $deps"
  exit 1
fi
