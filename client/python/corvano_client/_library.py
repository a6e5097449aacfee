"""Loading libcorvano_client and declaring its C functions."""
from __future__ import annotations

import ctypes
import ctypes.util
import enum
import os
import sys
from pathlib import Path

ENV_VARIABLE = "CORVANO_CLIENT_LIBRARY"

# The library's major version this package is written for (its
# corvano_version_number() / 1000000), and the version of this package.
LIBRARY_MAJOR = 1
__version__ = "1.1.0"


class ErrorCode(enum.IntEnum):
    """The library's status codes (CORVANO_E... in corvano_client.h)."""

    OK = 0
    MISUSE = 1
    NOMEM = 2
    INTERNAL = 3
    RESOLVE = 10
    REFUSED = 11
    CONNECT_TIMEOUT = 12
    IO = 13
    TIMEOUT = 20
    CLOSED = 21
    MALFORMED = 22
    NOREPLY = 23
    REJECTED = 24
    STORED = 25
    DEADLINE = 30


class CorvanoError(Exception):
    """A call of the library failed: code is its status code (an ErrorCode
    when the library's version knows it), message its text. request_id is
    the identifier of a SEND whose searches were stored although a later
    step failed (ErrorCode.STORED): collect them with it; "" otherwise."""

    def __init__(self, code: int, message: str, request_id: str = ""):
        try:
            self.code: int = ErrorCode(code)
        except ValueError:
            self.code = code
        self.message = message
        self.request_id = request_id
        super().__init__(f"{message} [{_code_name(code)}]")


def _code_name(code: int) -> str:
    try:
        return ErrorCode(code).name
    except ValueError:
        return str(code)


def _candidates() -> list[str]:
    names = ["corvano_client.dll"] if sys.platform == "win32" else ["libcorvano_client.so.1", "libcorvano_client.so"]
    explicit = os.environ.get(ENV_VARIABLE)
    if explicit:
        return [explicit]
    here = Path(__file__).resolve().parent
    found: list[str] = []
    # The library of the install this package came from: inside the package
    # (the wheel carries it), then the folders an installed tree puts it in
    # relative to the package (PREFIX/lib/pythonX/site-packages -> PREFIX/lib).
    places = [here, here.parent.parent, here.parent.parent.parent, here.parent.parent.parent.parent / "lib"]
    for place in places:
        found += [str(place / n) for n in names if (place / n).exists()]
    found += names  # the system's library path
    found += [str(Path("/usr/lib/corvano") / n) for n in names]  # the Debian package's
    system = ctypes.util.find_library("corvano_client")
    if system:
        found.append(system)
    return found


def _load() -> ctypes.CDLL:
    errors = []
    for candidate in _candidates():
        try:
            library = ctypes.CDLL(candidate)
        except OSError as e:
            errors.append(f"{candidate}: {e}")
            continue
        try:
            number = library.corvano_version_number
        except AttributeError:
            errors.append(f"{candidate}: not the Corvano client library")
            continue
        number.restype = ctypes.c_int
        number.argtypes = []
        major = number() // 1000000
        if major != LIBRARY_MAJOR:
            raise ImportError(f"{candidate} is version {number()} of the client library; this package needs "
                              f"major version {LIBRARY_MAJOR}")
        return library
    raise ImportError("libcorvano_client not found (set " + ENV_VARIABLE + "): " + "; ".join(errors))


lib = _load()

_c = ctypes.c_char_p
_i = ctypes.c_int
_p = ctypes.c_void_p
_pp = ctypes.POINTER(ctypes.c_void_p)
_pc = ctypes.POINTER(ctypes.c_char_p)
_pi = ctypes.POINTER(ctypes.c_int)

for name, restype, argtypes in [
    ("corvano_version", _c, []),
    ("corvano_version_number", _i, []),
    ("corvano_errstr", _c, [_i]),
    ("corvano_outcome_name", _c, [_i]),
    ("corvano_open", _i, [_c, _i, _i, _i, _pp]),
    ("corvano_close", None, [_p]),
    ("corvano_errcode", _i, [_p]),
    ("corvano_errmsg", _c, [_p]),
    ("corvano_set_credential", _i, [_p, _c, _c]),
    ("corvano_test", _i, [_p]),
    ("corvano_send_document", _i, [_p, _c, _pc]),
    ("corvano_send_bytes", _i, [_p, _c, ctypes.c_size_t, _pc]),
    ("corvano_request_new", _i, [_pp]),
    ("corvano_request_free", None, [_p]),
    ("corvano_request_add", _i, [_p, _i, _i, ctypes.POINTER(ctypes.c_char_p)]),
    ("corvano_request_errmsg", _c, [_p]),
    ("corvano_send_request", _i, [_p, _p, _pc]),
    ("corvano_check", _i, [_p, _c, _pi]),
    ("corvano_get", _i, [_p, _c, _pi, _pp]),
    ("corvano_delete", _i, [_p, _c]),
    ("corvano_wait_next", _i, [_p, _c, _i, _i, _pi, _pp]),
    ("corvano_result_free", None, [_p]),
    ("corvano_result_list", _c, [_p]),
    ("corvano_result_id", _c, [_p]),
    ("corvano_result_state", _c, [_p]),
    ("corvano_result_kind", _c, [_p]),
    ("corvano_result_field", _c, [_p, _c]),
    ("corvano_result_esito_state", _i, [_p]),
    ("corvano_result_esito_text", _c, [_p]),
    ("corvano_result_error_code", _i, [_p]),
    ("corvano_result_error_message", _c, [_p]),
    ("corvano_result_document", _c, [_p]),
    ("corvano_result_xml", _c, [_p]),
    ("corvano_result_field_len", ctypes.c_size_t, [_p, _c]),
    ("corvano_result_document_len", ctypes.c_size_t, [_p]),
    ("corvano_result_xml_len", ctypes.c_size_t, [_p]),
    ("corvano_result_esito_text_len", ctypes.c_size_t, [_p]),
    ("corvano_result_error_message_len", ctypes.c_size_t, [_p]),
    ("corvano_vpn_test", _i, [_p]),
    ("corvano_vpn_connect", _i, [_p, _c, _c, _i, _pi, _pc]),
    ("corvano_vpn_stop", _i, [_p]),
]:
    function = getattr(lib, name)
    function.restype = restype
    function.argtypes = argtypes


def text(value: bytes | None) -> str:
    return (value or b"").decode("utf-8", errors="replace")


def c_text(value: str, what: str) -> bytes:
    """value as the library takes it: UTF-8 bytes ending at the first NUL, so a
    NUL inside is refused rather than cut off without a word."""
    if not isinstance(value, str):
        raise CorvanoError(ErrorCode.MISUSE, f"{what} is not text")
    if "\0" in value:
        raise CorvanoError(ErrorCode.MISUSE, f"{what} holds a NUL character")
    try:
        return value.encode("utf-8")
    except UnicodeEncodeError:
        raise CorvanoError(ErrorCode.MISUSE, f"{what} is not valid Unicode (a lone surrogate)") from None


def library_version() -> str:
    """The C library's version ("1.0.0")."""
    return text(lib.corvano_version())
