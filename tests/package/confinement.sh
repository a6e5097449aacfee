# What the services' systemd units do to them, done by hand for the package
# tests that cannot run systemd (sourced by check_confined_*.sh). The
# functions that change mounts run inside the test's private mount namespace.

# SUID, SGID and SGROUPS (setpriv's option) of the service user: the
# package's corvano when it exists, else an unused id.
service_user() {
  if id -u corvano > /dev/null 2>&1; then
    SUID=$(id -u corvano) SGID=$(getent group corvano | cut -d: -f3) SGROUPS=--init-groups
  else
    SUID=64990
    while getent passwd $SUID > /dev/null || getent group $SUID > /dev/null; do SUID=$((SUID + 1)); done
    SGID=$SUID SGROUPS=--clear-groups
  fi
}

# The system calls of @system-service, its groups expanded, one a line.
system_service_syscalls() {
  systemd-analyze syscall-filter --no-pager "$1" | sed -n 's/^    //p' | grep -v '^#' |
    while read -r name; do case $name in @*) system_service_syscalls "$name" ;; *) echo "$name" ;; esac; done
}

# PrivateDevices: a /dev of its own with the basic devices and /dev/shm, and
# the tun device when $1 is 1 (DeviceAllow=/dev/net/tun).
private_dev() {
  local dev d
  dev=$(mktemp -d)
  mount -t tmpfs -o mode=0755 tmpfs "$dev" || fail "tmpfs for /dev"
  for d in null zero full random urandom; do
    touch "$dev/$d" && mount --bind "/dev/$d" "$dev/$d" || fail "/dev/$d"
  done
  if [ "${1:-0}" = 1 ]; then
    mkdir "$dev/net" && touch "$dev/net/tun" && mount --bind /dev/net/tun "$dev/net/tun" || fail "/dev/net/tun"
  fi
  mkdir "$dev/shm" && mount -t tmpfs -o mode=1777 tmpfs "$dev/shm"
  ln -s /proc/self/fd "$dev/fd"
  mount --move "$dev" /dev && rmdir "$dev" || fail "the private /dev"
}

# ProtectSystem=strict: every mount read-only but the API file systems.
read_only_system() {
  local target
  findmnt -rn -o TARGET | while read -r target; do
    case "$target" in /proc | /proc/* | /sys | /sys/* | /dev | /dev/*) continue ;; esac
    target=$(printf '%b' "$target")
    mount -o remount,bind,ro "$target" 2> /dev/null
  done
}

# Writes to $1 the program that starts a service as systemd does, last
# before the program: no memory both writable and executable (PR_SET_MDWE,
# which stays across exec: what MemoryDenyWriteExecute gives), socket() only
# for the address families in $FAMILIES when set (others EAFNOSUPPORT, as
# RestrictAddressFamilies does it), and only the system calls listed in $2
# (SystemCallFilter), the others failing with EPERM (SystemCallErrorNumber),
# through libseccomp. Run it as: python3 LAUNCHER PROGRAM ARGS...
write_launcher() {
  cat > "$1" << PYTHON
import ctypes, errno, os, socket, sys
libc = ctypes.CDLL(None, use_errno=True)
if libc.prctl(65, 1, 0, 0, 0) != 0:   # PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN
    sys.exit("prctl(PR_SET_MDWE): " + os.strerror(ctypes.get_errno()))
seccomp = ctypes.CDLL("libseccomp.so.2")
seccomp.seccomp_init.restype = ctypes.c_void_p
seccomp.seccomp_init.argtypes = [ctypes.c_uint32]
seccomp.seccomp_syscall_resolve_name.argtypes = [ctypes.c_char_p]
seccomp.seccomp_rule_add.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_int, ctypes.c_uint]
class ArgCmp(ctypes.Structure):   # struct scmp_arg_cmp
    _fields_ = [("arg", ctypes.c_uint), ("op", ctypes.c_int), ("a", ctypes.c_uint64), ("b", ctypes.c_uint64)]
seccomp.seccomp_rule_add_array.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_int, ctypes.c_uint,
                                           ctypes.POINTER(ArgCmp)]
seccomp.seccomp_load.argtypes = [ctypes.c_void_p]
# The address families first (a filter that allows all else), then the
# system calls, which leave out seccomp() itself.
if os.environ.get("FAMILIES"):
    families = {getattr(socket, f) for f in os.environ["FAMILIES"].split()}
    ctx = seccomp.seccomp_init(0x7fff0000)   # SCMP_ACT_ALLOW
    nr = seccomp.seccomp_syscall_resolve_name(b"socket")
    for family in range(64):
        if family not in families:
            cmp = ArgCmp(0, 4, family, 0)   # SCMP_CMP_EQ on the first argument
            if seccomp.seccomp_rule_add_array(ctx, 0x00050000 | errno.EAFNOSUPPORT, nr, 1, ctypes.byref(cmp)) != 0:
                sys.exit("address family rule not added")
    if not ctx or seccomp.seccomp_load(ctx) != 0:
        sys.exit("address family filter not loaded")
ctx = seccomp.seccomp_init(0x00050000 | errno.EPERM)   # SCMP_ACT_ERRNO(EPERM)
allowed = 0
for name in open("$2").read().split():
    nr = seccomp.seccomp_syscall_resolve_name(name.encode())
    if nr >= 0 and seccomp.seccomp_rule_add(ctx, 0x7fff0000, nr, 0) == 0:   # SCMP_ACT_ALLOW
        allowed += 1
if not ctx or allowed < 100 or seccomp.seccomp_load(ctx) != 0:
    sys.exit("seccomp filter not loaded (%d system calls allowed)" % allowed)
os.execv(sys.argv[1], sys.argv[1:])
PYTHON
}
