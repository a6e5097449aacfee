"""The Python package against small scripted services run by the test: the
cases a real gateway or Lunvek does not show on demand (a SEND stored whose
check fails, arguments holding NUL, Lunvek's answers), and the check of the
library's version at load."""
import os
import socket
import struct
import subprocess
import sys
import textwrap
import threading

import pytest

from corvano_client import Client, CorvanoError, ErrorCode, Kind, VpnClient

FAKE_ID = "{11111111-2222-3333-4444-555555555555}"
TEST_TEXT = b"RISPOSTA AL TEST DI CONNESSIONE"


def frame(command: int, status: int, text: bytes) -> bytes:
    return str(6 + len(text)).encode() + b"\r\n" + struct.pack("<BBi", command, status, len(text)) + text


def read_frame(conn: socket.socket):
    line = b""
    while not line.endswith(b"\n"):
        byte = conn.recv(1)
        if not byte:
            return None
        line += byte
    size = int(line.strip())
    body = b""
    while len(body) < size:
        chunk = conn.recv(size - len(body))
        if not chunk:
            return None
        body += chunk
    command, _status, _length = struct.unpack("<BBi", body[:6])
    return command, body[6:]


class Scripted:
    """Answers each frame with answer(command, text): bytes to write, or
    None to close the connection."""

    def __init__(self, answer):
        self.answer = answer
        self.received = []
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen()
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._connection, args=(conn,), daemon=True).start()

    def _connection(self, conn):
        with conn:
            while True:
                got = read_frame(conn)
                if got is None:
                    return
                self.received.append(got)
                out = self.answer(*got)
                if out is None:
                    return
                conn.sendall(out)

    def close(self):
        self.listener.close()


@pytest.fixture
def scripted():
    servers = []

    def make(answer):
        servers.append(Scripted(answer))
        return servers[-1]

    yield make
    for s in servers:
        s.close()


def test_a_stored_send_whose_check_fails_raises_with_its_identifier(scripted):
    # SEND answered with the identifier, the TEST behind it with a close.
    server = scripted(lambda command, text: frame(0, 2, FAKE_ID.encode()) if command == 0 else None)
    with Client("127.0.0.1", server.port, connect_timeout=2, read_timeout=2) as gw:
        for send in (lambda: gw.send_document("<Ricerche/>"), lambda: gw.send_document(b"<Ricerche/>"),
                     lambda: gw.send_search(Kind.CAR, {"Targa.numero": "AB123CD"})):
            with pytest.raises(CorvanoError) as e:
                send()
            assert e.value.code == ErrorCode.STORED
            assert e.value.request_id == FAKE_ID
            assert FAKE_ID in e.value.message
    # The twin: a TEST answered as it should gives the identifier back.
    good = scripted(lambda command, text: frame(command, 2, FAKE_ID.encode() if command == 0 else TEST_TEXT))
    with Client("127.0.0.1", good.port, connect_timeout=2, read_timeout=2) as gw:
        assert gw.send_document("<Ricerche/>") == FAKE_ID


@pytest.mark.parametrize("call", [
    lambda gw: gw.send_document("<Ricerche/>\x00<garbage"),
    lambda gw: gw.send_search(Kind.CAR, {"Targa.numero": "AB123CD\x00ZZ9"}),
    lambda gw: gw.send_search(Kind.CAR, {"Targa.numero\x00x": "AB123CD"}),
    lambda gw: gw.set_credentials(Utente="demo\x00x"),
    lambda gw: gw.check(FAKE_ID + "\x00"),
    lambda gw: gw.get(FAKE_ID + "\x00"),
    lambda gw: gw.delete(FAKE_ID + "\x00"),
    lambda gw: gw.wait_next(FAKE_ID + "\x00", deadline=1),
    lambda gw: gw.vpn_connect("user\x00", "pw"),
    lambda gw: gw.vpn_connect("user", "pw\x00"),
], ids=["document", "field value", "field name", "credential", "check", "get", "delete", "wait", "vpn user",
        "vpn password"])
def test_text_holding_nul_is_refused_not_cut(scripted, call):
    server = scripted(lambda command, text: frame(command, 2, TEST_TEXT))
    with Client("127.0.0.1", server.port, connect_timeout=2, read_timeout=2) as gw:
        with pytest.raises(CorvanoError) as e:
            call(gw)
        assert e.value.code == ErrorCode.MISUSE
        assert "NUL" in e.value.message
    assert server.received == []
    with pytest.raises(CorvanoError) as e:
        Client("127.0.0.1\x00evil", server.port)
    assert e.value.code == ErrorCode.MISUSE


def test_lunvek_commands(scripted):
    status = {"connect": 2}

    def lunvek(command, text):
        if command == 0:
            return frame(0, 2, TEST_TEXT)
        if command == 1:
            return frame(1, 2, b"") if status["connect"] == 2 else frame(1, 1, b"Autenthication Failed")
        return frame(2, 2, b"")

    server = scripted(lunvek)
    with VpnClient("127.0.0.1", server.port, connect_timeout=2, read_timeout=2) as vpn:
        vpn.vpn_test()
        up = vpn.vpn_connect("mario", "pa\u00e8")
        assert up.up and up.text == ""
        status["connect"] = 1
        down = vpn.vpn_connect("mario", "wrong", timeout=5)
        assert not down.up and down.text == "Autenthication Failed"
        vpn.vpn_stop()
    assert [c for c, _ in server.received] == [0, 1, 1, 2]
    assert server.received[1][1] == (b"<richiestaConnessioneVpn><utenteCisco>mario</utenteCisco>"
                                      b"<passwordCisco>pa&#232;</passwordCisco></richiestaConnessioneVpn>")
    assert VpnClient.DEFAULT_PORT == 1525
    # A TEST answered with another text is a malformed reply.
    wrong = scripted(lambda command, text: frame(command, 2, b"OK"))
    with VpnClient("127.0.0.1", wrong.port, connect_timeout=2, read_timeout=2) as vpn:
        with pytest.raises(CorvanoError) as e:
            vpn.vpn_test()
        assert e.value.code == ErrorCode.MALFORMED


def test_a_library_of_another_major_version_is_refused(tmp_path):
    source = tmp_path / "fake.c"
    source.write_text("int corvano_version_number(void) { return 2000000; }\n")
    library = tmp_path / "libfake.so"
    compiler = subprocess.run(["cc", "-shared", "-fPIC", "-o", str(library), str(source)], capture_output=True)
    assert compiler.returncode == 0, compiler.stderr
    env = dict(os.environ, CORVANO_CLIENT_LIBRARY=str(library))
    run = subprocess.run([sys.executable, "-c", "import corvano_client"], env=env, capture_output=True, text=True)
    assert run.returncode != 0
    assert "major version 1" in run.stderr, run.stderr
