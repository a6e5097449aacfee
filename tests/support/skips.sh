# The two ways a test script ends without running (source it):
#   missing_tool TEXT   a program or file that scripts/deps.sh installs is not
#                       there: a skip (77) on a developer's machine, a failure
#                       under the test command as root (CORVANO_TOOLS_REQUIRED=1),
#                       where it must have been installed;
#   machine_skip TEXT   the machine cannot run it whatever is installed (not
#                       root, no mount or network namespaces): always a skip.
missing_tool() {
  if [ "${CORVANO_TOOLS_REQUIRED:-0}" = 1 ]; then
    echo "FAIL: $* (required: the test command installs it)"
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}
machine_skip() {
  echo "SKIP: $*"
  exit 77
}
