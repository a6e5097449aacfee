"""Client of the Corvano gateway (VrexWsService).

A thin layer over the C library libcorvano_client (corvano_client.dll on
Windows) through ctypes: the library owns the protocol, this package gives it
Python types.

    from corvano_client import Client, Kind

    with Client("127.0.0.1", 1518) as gw:
        gw.set_credentials(Utente="demo", PasswordUtente="demo",
                           UrlWebService="http://127.0.0.1:8088/")
        rid = gw.send_search(Kind.CAR, {"Targa.numero": "AB123CD"})
        for result in gw.collect(rid, deadline=120):
            print(result.esito_state, result.document or result.error_message)

The library is looked for in the file named by the environment variable
CORVANO_CLIENT_LIBRARY, else inside this package (the wheel carries it) and
where an installed tree puts it beside the package, then in the system's
library path (and /usr/lib/corvano, where the Debian package puts it). Its
major version must be the one this package was written for.
"""
from ._library import CorvanoError, ErrorCode, __version__, library_version
from .client import Client, Kind, ListName, Outcome, Result, Search, VpnClient, VpnReply

__all__ = [
    "Client", "CorvanoError", "ErrorCode", "Kind", "ListName", "Outcome", "Result", "Search", "VpnClient",
    "VpnReply", "__version__", "library_version",
]
