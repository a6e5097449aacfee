"""The gateway's commands with Python types."""
from __future__ import annotations

import ctypes
import enum
import time
from dataclasses import dataclass, field
from typing import Iterable, Mapping, Optional, Sequence, Union

from ._library import CorvanoError, ErrorCode, c_text, lib, text


class Outcome(enum.IntEnum):
    """What CHECK and GET say about a request identifier.

    The gateway answers COLLECTED, WITHDRAWN, DROPPED and UNKNOWN alike
    ("nothing there"); the library tells them apart from what this client
    itself did with the identifier."""

    READY = 1      # a result is waiting (GET, wait: it has been collected)
    RUNNING = 2    # searches of it are still queued or running: ask again later
    COLLECTED = 3  # this client collected results of it: all are collected
    WITHDRAWN = 4  # this client withdrew it with DELETE and collected nothing
    DROPPED = 5    # this client sent it and collected nothing (aged, refused VPN login)
    UNKNOWN = 6    # not sent by this client: never existed, or gone for a reason unknown here


class ListName(enum.IntEnum):
    FAST = 0
    SLOW = 1


class Kind(enum.IntEnum):
    """The kinds of search, with the fields each needs."""

    CAR = 1                     # Targa.numero
    MOTORCYCLE = 2              # Targa.numero
    MOPED = 3                   # Targa.numero
    TRAILER = 4                 # Targa.numero
    TEST_PLATE = 5              # Targa.numero
    FOREIGN_VEHICLE = 6         # Targa.stato, Targa.numero, DataRiferimento, TipoInfrazioneEstero
    DRIVING_LICENCE = 7         # Targa.numero
    CHASSIS = 8                 # Telaio.tipo, Telaio.numero
    PERSON = 9                  # AnagraficaFisica.Cognome, AnagraficaFisica.Nome
    COMPANY = 10                # AnagraficaGiuridica.Denominazione
    INSURANCE = 11              # Targa.tipo, Targa.numero, DataRiferimento
    INSURANCE_INSPECTION = 12   # same
    INSURANCE_OWNER = 13        # same
    PASSWORD_CHANGE = 14        # CambioPassword.nuovaPassword, CambioPassword.confermaPassword
    VPN_PASSWORD_CHANGE = 15    # CambioPasswordVpn.nuovaPasswordVpn, CambioPasswordVpn.confermaPasswordVpn


# The fields a Result carries in its `fields` mapping (those present).
FIELD_NAMES = (
    "DataRichiesta", "DataRiferimento", "Pdf", "TipoInfrazioneEstero", "AnteprimaPatente", "GoogleTranslateApiKey",
    "Credenziali.Utente", "Credenziali.UtenteCisco", "Credenziali.NomeConnessione", "Credenziali.UrlWebService",
    "Credenziali.UrlWebServiceCambioPassword", "TipoRicerca.tipo",
    "Targa.tipo", "Targa.numero", "Targa.stato", "Targa.isTargaProva", "Telaio.tipo", "Telaio.numero",
    "AnagraficaFisica.Cognome", "AnagraficaFisica.Nome", "AnagraficaFisica.ComuneNascita",
    "AnagraficaFisica.SiglaProvinciaNascita", "AnagraficaFisica.SiglaStatoEsteroNascita",
    "AnagraficaFisica.DataNascita", "AnagraficaGiuridica.Denominazione", "AnagraficaGiuridica.OrigineSede",
    "AnagraficaGiuridica.SiglaProvinciaSede", "AnagraficaGiuridica.ComuneSede",
    "AnagraficaGiuridica.CodiceSinonimia", "AnagraficaGiuridica.ProgressivoSinonimia",
)


@dataclass(frozen=True)
class Result:
    """One collected search."""

    list: str                 # "Fast" or "Slow"
    id: str
    state: str                # Ricerca stato: "1" processed
    kind: str                 # TipoRicerca tipo
    esito_state: int          # 1 success, 2 failure, 0 absent
    esito_text: str           # Esito as the gateway wrote it
    error_code: int           # a failure's code (0 when its text has no code)
    error_message: str        # a failure's message
    document: str             # a success's result document, UTF-8 text
    xml: str                  # the whole Ricerca element
    fields: Mapping[str, str] = field(default_factory=dict)

    @property
    def ok(self) -> bool:
        return self.esito_state == 1


@dataclass(frozen=True)
class VpnReply:
    """What Lunvek answered a CONNECT: up, or not and why."""

    up: bool
    text: str  # the VPN status text ("Autenthication Failed", ...); "" when up


@dataclass(frozen=True)
class Search:
    """A search for Client.send: its kind and fields ("Targa.numero": "AB123CD")."""

    kind: Kind
    fields: Mapping[str, str] = field(default_factory=dict)
    list: ListName = ListName.FAST


def _result(handle: int) -> Result:
    def t(f) -> str:
        return text(f(handle))

    def exact(f, length) -> str:
        # The whole text, by its length (the library never hands out one with a NUL inside).
        value = f(handle) or b""
        n = length(handle)
        if len(value) != n:
            raise CorvanoError(ErrorCode.INTERNAL, "a result text is not whole")
        return text(value)

    fields = {}
    for name in FIELD_NAMES:
        value = text(lib.corvano_result_field(handle, name.encode()))
        if value:
            fields[name] = value
    return Result(
        list=t(lib.corvano_result_list), id=t(lib.corvano_result_id), state=t(lib.corvano_result_state),
        kind=t(lib.corvano_result_kind), esito_state=lib.corvano_result_esito_state(handle),
        esito_text=exact(lib.corvano_result_esito_text, lib.corvano_result_esito_text_len),
        error_code=lib.corvano_result_error_code(handle),
        error_message=exact(lib.corvano_result_error_message, lib.corvano_result_error_message_len),
        document=exact(lib.corvano_result_document, lib.corvano_result_document_len),
        xml=exact(lib.corvano_result_xml, lib.corvano_result_xml_len), fields=fields)


def _millis(seconds: float) -> int:
    return max(0, min(int(seconds * 1000), 0x7FFFFFFF))


class Client:
    """A connection to the gateway. Use it from one thread at a time; close
    it (or use it as a context manager) when done."""

    DEFAULT_PORT = 1518

    def __init__(self, host: str = "127.0.0.1", port: Optional[int] = None, connect_timeout: float = 10.0,
                 read_timeout: float = 40.0):
        """Connects to host:port; read_timeout bounds each whole reply."""
        self._handle = None
        host_bytes = c_text(host, "the host")
        if port is None:
            port = self.DEFAULT_PORT
        handle = ctypes.c_void_p()
        rc = lib.corvano_open(host_bytes, port, _millis(connect_timeout), _millis(read_timeout),
                              ctypes.byref(handle))
        self._handle = handle.value
        if rc != 0:
            message = text(lib.corvano_errmsg(self._handle)) if self._handle else "out of memory"
            self.close()
            raise CorvanoError(rc, message)

    def close(self) -> None:
        if getattr(self, "_handle", None):
            lib.corvano_close(self._handle)
            self._handle = None

    def __enter__(self) -> "Client":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self):
        self.close()

    def _check(self, rc: int, request_id: str = "") -> None:
        if rc != 0:
            raise CorvanoError(rc, text(lib.corvano_errmsg(self._handle)), request_id)

    def _open_handle(self):
        if not self._handle:
            raise CorvanoError(ErrorCode.MISUSE, "the client is closed")
        return self._handle

    def set_credentials(self, **credentials: str) -> None:
        """The Credenziali every built search carries: Utente, PasswordUtente,
        UtenteCisco, PasswordCisco, NomeConnessione, UrlWebService,
        UrlWebServiceCambioPassword."""
        h = self._open_handle()
        for name, value in credentials.items():
            self._check(lib.corvano_set_credential(h, c_text(name, "a credential's name"),
                                                   c_text(value, "credential " + name)))

    def test(self) -> None:
        """TEST; raises CorvanoError when the gateway does not answer as it should."""
        self._check(lib.corvano_test(self._open_handle()))

    def send_document(self, document: Union[str, bytes]) -> str:
        """SEND of a whole Ricerche document: text (characters its code page
        lacks travel as references) or bytes as they are. The identifier,
        "" when the document holds no search. When the searches were stored
        but a later step failed, CorvanoError STORED carries the identifier
        in request_id."""
        h = self._open_handle()
        rid = ctypes.c_char_p()
        if isinstance(document, bytes):
            rc = lib.corvano_send_bytes(h, document, len(document), ctypes.byref(rid))
        else:
            rc = lib.corvano_send_document(h, c_text(document, "the document"), ctypes.byref(rid))
        self._check(rc, text(rid.value))
        return text(rid.value)

    def send(self, searches: Iterable[Search]) -> str:
        """SEND of searches built field by field, in one request."""
        h = self._open_handle()
        request = ctypes.c_void_p()
        self._check(lib.corvano_request_new(ctypes.byref(request)))
        try:
            for s in searches:
                pairs: list = []
                for name, value in s.fields.items():
                    pairs += [c_text(name, "a field's name"), c_text(value, "field " + str(name))]
                array = (ctypes.c_char_p * (len(pairs) + 1))(*pairs, None)
                rc = lib.corvano_request_add(request, int(s.list), int(s.kind), array)
                if rc != 0:
                    raise CorvanoError(rc, text(lib.corvano_request_errmsg(request)))
            rid = ctypes.c_char_p()
            rc = lib.corvano_send_request(h, request, ctypes.byref(rid))
            self._check(rc, text(rid.value))
            return text(rid.value)
        finally:
            lib.corvano_request_free(request)

    def send_search(self, kind: Kind, fields: Optional[Mapping[str, str]] = None,
                    list: ListName = ListName.FAST) -> str:
        return self.send([Search(kind, fields or {}, list)])

    def check(self, rid: str) -> Outcome:
        outcome = ctypes.c_int()
        self._check(lib.corvano_check(self._open_handle(), c_text(rid, "the identifier"), ctypes.byref(outcome)))
        return Outcome(outcome.value)

    def get(self, rid: str) -> tuple[Outcome, Optional[Result]]:
        """GET: (READY, the result), which the gateway then forgets, or the
        outcome and None."""
        outcome = ctypes.c_int()
        handle = ctypes.c_void_p()
        self._check(lib.corvano_get(self._open_handle(), c_text(rid, "the identifier"), ctypes.byref(outcome), ctypes.byref(handle)))
        return Outcome(outcome.value), self._take(handle)

    def delete(self, rid: str) -> None:
        """Withdraws the searches of rid not yet started."""
        self._check(lib.corvano_delete(self._open_handle(), c_text(rid, "the identifier")))

    def wait_next(self, rid: str, poll: float = 0.5, deadline: float = 120.0) -> tuple[Outcome, Optional[Result]]:
        """Waits for the next result and collects it: (READY, result), or the
        outcome that says no more will come. Raises CorvanoError with
        ErrorCode.DEADLINE when deadline seconds pass first."""
        outcome = ctypes.c_int()
        handle = ctypes.c_void_p()
        self._check(lib.corvano_wait_next(self._open_handle(), c_text(rid, "the identifier"), _millis(poll), _millis(deadline),
                                          ctypes.byref(outcome), ctypes.byref(handle)))
        return Outcome(outcome.value), self._take(handle)

    def collect(self, rid: str, poll: float = 0.5, deadline: float = 120.0) -> Sequence[Result]:
        """Every result of rid, collected as each is ready, within deadline
        seconds in all (CorvanoError DEADLINE otherwise: the results already
        collected are in its `results`)."""
        end = time.monotonic() + deadline
        results: list[Result] = []
        while True:
            try:
                outcome, result = self.wait_next(rid, poll, max(0.0, end - time.monotonic()))
            except CorvanoError as e:
                e.results = results
                raise
            if outcome != Outcome.READY:
                return results
            results.append(result)

    # Lunvek, the VPN service (a client opened on its port, 1525: VpnClient).
    def vpn_test(self) -> None:
        """Lunvek's TEST; raises CorvanoError when it does not answer as it should."""
        self._check(lib.corvano_vpn_test(self._open_handle()))

    def vpn_connect(self, user: str, password: str, timeout: float = 90.0) -> VpnReply:
        """Lunvek's CONNECT: brings the VPN up. Every CONNECT counts, failed
        or unanswered: call vpn_stop once for each."""
        h = self._open_handle()
        status = ctypes.c_int()
        reply = ctypes.c_char_p()
        self._check(lib.corvano_vpn_connect(h, c_text(user, "the VPN user"), c_text(password, "the VPN password"),
                                            max(1, _millis(timeout)), ctypes.byref(status), ctypes.byref(reply)))
        return VpnReply(up=status.value == 2, text=text(reply.value))

    def vpn_stop(self) -> None:
        """Lunvek's STOP: brings the VPN down and releases one CONNECT."""
        self._check(lib.corvano_vpn_stop(self._open_handle()))

    @staticmethod
    def _take(handle: ctypes.c_void_p) -> Optional[Result]:
        if not handle.value:
            return None
        try:
            return _result(handle.value)
        finally:
            lib.corvano_result_free(handle.value)


class VpnClient(Client):
    """A connection to Lunvek, the VPN service (port 1525): vpn_test,
    vpn_connect, vpn_stop."""

    DEFAULT_PORT = 1525
