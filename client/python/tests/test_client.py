"""The Python package against a running gateway and registry-sim.

The test program that runs these (tests/client/python_package_test.cpp)
starts both and passes their ports in CORVANO_TEST_GATEWAY_PORT and
CORVANO_TEST_REGISTRY_PORT, and the examples' folder in
CORVANO_TEST_EXAMPLES_DIR."""
import os
from pathlib import Path

import pytest

import corvano_client
from corvano_client import Client, CorvanoError, ErrorCode, Kind, ListName, Outcome, Search, VpnClient

GATEWAY_PORT = int(os.environ.get("CORVANO_TEST_GATEWAY_PORT", "0"))
REGISTRY = "http://127.0.0.1:%s/" % os.environ.get("CORVANO_TEST_REGISTRY_PORT", "0")
EXAMPLES = Path(os.environ.get("CORVANO_TEST_EXAMPLES_DIR", "."))
DEMO_REGISTRY = b"http://127.0.0.1:8088/"

pytestmark = pytest.mark.skipif(GATEWAY_PORT == 0, reason="no gateway given (CORVANO_TEST_GATEWAY_PORT)")
LUNVEK_PORT = int(os.environ.get("CORVANO_TEST_LUNVEK_PORT", "0"))

# What each example's result document holds (the VPN password change: its code text).
EXAMPLE_RESULTS = {
    "ricerca-autoveicolo.xml": "<dettaglioAutoveicoloComproprietariTrasferimentiResResponse",
    "ricerca-motoveicolo.xml": "dettaglioMotoveicoloComproprietariTrasferimentiResResponse",
    "ricerca-ciclomotore.xml": "dettaglioCiclomotoreComproprietariTrasferimentiResResponse",
    "ricerca-rimorchio.xml": "dettaglioRimorchioEstesoResponse",
    "ricerca-targa-prova.xml": "dettaglioTargaProvaResponse",
    "ricerca-telaio.xml": "dettaglioMotoveicoloComproprietariTrasferimentiResResponse",
    "ricerca-patente.xml": "dettaglioPatenteAdattamentiEOstativiResponse",
    "ricerca-persona-fisica.xml": "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaResponse",
    "ricerca-persona-giuridica.xml": "dettaglioPersonaGiuridicaListaVeicoliCompletaResponse",
    "ricerca-assicurazione.xml": "verificaAssicurazioneResponse",
    "ricerca-assicurazione-revisione.xml": "verificaAssicurazioneScadenzaRevisioneResponse",
    "ricerca-assicurazione-dati-anagrafici.xml": "verificaAssicurazioneDatiAnagraficiResponse",
    "ricerca-veicolo-estero.xml": "GetCBEOwnerHolderByRegNumAndDateForInfoResponse",
    "cambio-password.xml": "rispostaCambioPassword",
    "cambio-password-vpn.xml": "0",
}


@pytest.fixture
def gw():
    with Client("127.0.0.1", GATEWAY_PORT, connect_timeout=5, read_timeout=20) as client:
        client.set_credentials(Utente="demo", PasswordUtente="demo", UrlWebService=REGISTRY,
                               UrlWebServiceCambioPassword=REGISTRY)
        yield client


def test_version_and_test(gw):
    assert corvano_client.library_version().count(".") == 2
    gw.test()


def test_built_searches_collected_with_typed_results(gw):
    rid = gw.send([Search(Kind.CAR, {"Targa.numero": "AB123CD"}),
                   Search(Kind.CHASSIS, {"Telaio.tipo": "Z", "Telaio.numero": "VIN1"}, ListName.SLOW)])
    assert len(rid) == 38
    results = gw.collect(rid, poll=0.02, deadline=60)
    assert sorted(r.list for r in results) == ["Fast", "Slow"]
    car = next(r for r in results if r.list == "Fast")
    assert car.ok and car.id == rid and car.kind == "T"
    assert car.fields["Targa.numero"] == "AB123CD" and car.fields["Targa.tipo"] == "A"
    assert car.document.startswith('<?xml version="1.0" encoding="UTF-8"')
    failed = next(r for r in results if r.list == "Slow")
    assert failed.esito_state == 2 and not failed.ok and failed.document == ""
    assert gw.check(rid) == Outcome.COLLECTED
    assert gw.get(rid) == (Outcome.COLLECTED, None)
    assert gw.check("{00000000-0000-0000-0000-000000000000}") == Outcome.UNKNOWN


def test_failures_carry_the_librarys_codes(gw):
    with pytest.raises(CorvanoError) as e:
        gw.send_search(Kind.CAR, {"Targa.numero": ""})
    assert e.value.code == ErrorCode.MISUSE and "Targa.numero" in e.value.message
    with pytest.raises(CorvanoError) as e:
        gw.send_document("<Ricerche><Fast>")
    assert e.value.code == ErrorCode.NOREPLY
    with pytest.raises(CorvanoError) as e:
        gw.wait_next("{00000000-0000-0000-0000-000000000000}", deadline=0)
    assert e.value.code == ErrorCode.DEADLINE
    with pytest.raises(CorvanoError) as e:
        Client("127.0.0.1", 1, connect_timeout=2)
    assert e.value.code == ErrorCode.REFUSED


@pytest.mark.parametrize("name", sorted(EXAMPLE_RESULTS))
def test_every_example(gw, name):
    document = (EXAMPLES / name).read_bytes().replace(DEMO_REGISTRY, REGISTRY.encode())
    rid = gw.send_document(document)
    results = gw.collect(rid, poll=0.02, deadline=60)
    assert len(results) == 1
    assert results[0].esito_state == 1, results[0].esito_text
    expected = EXAMPLE_RESULTS[name]
    if expected == "0":
        assert results[0].document == "0"
    else:
        assert expected in results[0].document


def test_every_example_is_listed():
    assert sorted(p.name for p in EXAMPLES.glob("*.xml")) == sorted(EXAMPLE_RESULTS)


# Every kind of search built field by field, all in one request; the two
# password changes go last (Slow), after the searches that use the account.
BUILT = [
    (Kind.CAR, {"Targa.numero": "AB123CD"}, "dettaglioAutoveicoloComproprietariTrasferimentiResResponse"),
    (Kind.MOTORCYCLE, {"Targa.numero": "AB123CD"}, "dettaglioMotoveicoloComproprietariTrasferimentiResResponse"),
    (Kind.MOPED, {"Targa.numero": "X12345"}, "dettaglioCiclomotoreComproprietariTrasferimentiResResponse"),
    (Kind.TRAILER, {"Targa.numero": "XA123BC"}, "dettaglioRimorchioEstesoResponse"),
    (Kind.TEST_PLATE, {"Targa.numero": "X001MI", "Targa.tipo": "A"}, "dettaglioTargaProvaResponse"),
    (Kind.FOREIGN_VEHICLE, {"Targa.numero": "BAB1234", "Targa.tipo": "A", "Targa.stato": "D",
                            "DataRiferimento": "01/12/2026", "TipoInfrazioneEstero": "ECCESSO_DI_VELOCITA"},
     "GetCBEOwnerHolderByRegNumAndDateForInfoResponse"),
    (Kind.DRIVING_LICENCE, {"Targa.numero": "U1B765432C", "AnteprimaPatente": "FALSE"},
     "dettaglioPatenteAdattamentiEOstativiResponse"),
    (Kind.CHASSIS, {"Telaio.tipo": "M", "Telaio.numero": "ZDM1RC5J05B999999"},
     "dettaglioMotoveicoloComproprietariTrasferimentiResResponse"),
    (Kind.PERSON, {"AnagraficaFisica.Cognome": "ROSSI", "AnagraficaFisica.Nome": "MARIO",
                   "AnagraficaFisica.ComuneNascita": "ROMA", "AnagraficaFisica.SiglaProvinciaNascita": "RM",
                   "AnagraficaFisica.DataNascita": "01/02/1970"},
     "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaResponse"),
    (Kind.COMPANY, {"AnagraficaGiuridica.Denominazione": "TRASPORTI ESEMPIO SRL", "AnagraficaGiuridica.OrigineSede": "I",
                    "AnagraficaGiuridica.SiglaProvinciaSede": "MI", "AnagraficaGiuridica.ComuneSede": "MILANO"},
     "dettaglioPersonaGiuridicaListaVeicoliCompletaResponse"),
    (Kind.INSURANCE, {"Targa.tipo": "A", "Targa.numero": "AB123CD", "DataRiferimento": "01/12/2026"},
     "verificaAssicurazioneResponse"),
    (Kind.INSURANCE_INSPECTION, {"Targa.tipo": "A", "Targa.numero": "AB123CD", "DataRiferimento": "01/12/2026"},
     "verificaAssicurazioneScadenzaRevisioneResponse"),
    (Kind.INSURANCE_OWNER, {"Targa.tipo": "A", "Targa.numero": "AB123CD", "DataRiferimento": "01/12/2026"},
     "verificaAssicurazioneDatiAnagraficiResponse"),
]
PASSWORD_CHANGES = [
    (Kind.VPN_PASSWORD_CHANGE, {"CambioPasswordVpn.nuovaPasswordVpn": "NuovaVpn1",
                                "CambioPasswordVpn.confermaPasswordVpn": "NuovaVpn1"}, "0"),
    (Kind.PASSWORD_CHANGE, {"CambioPassword.nuovaPassword": "NuovaDemo1",
                            "CambioPassword.confermaPassword": "NuovaDemo1"}, "rispostaCambioPassword"),
]


def test_every_kind_built_field_by_field(gw):
    assert len(BUILT) + len(PASSWORD_CHANGES) == len(Kind)
    gw.set_credentials(UtenteCisco="demo", PasswordCisco="demo", NomeConnessione="vpn.demo")
    searches = [Search(k, f) for k, f, _ in BUILT] + [Search(k, f, ListName.SLOW) for k, f, _ in PASSWORD_CHANGES]
    rid = gw.send(searches)
    results = gw.collect(rid, poll=0.02, deadline=90)
    assert len(results) == len(searches)
    fast = [r for r in results if r.list == "Fast"]
    slow = [r for r in results if r.list == "Slow"]
    for (kind, fields, expected), r in zip(BUILT, fast):
        assert r.ok, (kind, r.esito_text)
        assert expected in r.document, (kind, r.document[:200])
        for name, value in fields.items():
            assert r.fields.get(name, "") == value, (kind, name)
    for (kind, fields, expected), r in zip(PASSWORD_CHANGES, slow):
        assert r.ok, (kind, r.esito_text)
        assert r.document == expected if expected == "0" else expected in r.document, kind


def test_lunvek_through_the_package():
    """Lunvek (the real service, its bridge simulator accepting mario/pw):
    TEST, a CONNECT that brings the VPN up, one refused, a STOP for each."""
    assert LUNVEK_PORT, "no Lunvek given (CORVANO_TEST_LUNVEK_PORT)"
    with VpnClient("127.0.0.1", LUNVEK_PORT, connect_timeout=5, read_timeout=20) as vpn:
        vpn.vpn_test()
        up = vpn.vpn_connect("mario", "pw", timeout=60)
        assert up.up and up.text == "", up
        vpn.vpn_stop()
        refused = vpn.vpn_connect("mario", "wrong", timeout=60)
        assert not refused.up and refused.text
        vpn.vpn_stop()
        # The gateway's TEST is nothing Lunvek answers: a time-out, not a hang.
    with Client("127.0.0.1", LUNVEK_PORT, connect_timeout=5, read_timeout=0.3) as wrong_service:
        with pytest.raises(CorvanoError) as e:
            wrong_service.test()
        assert e.value.code == ErrorCode.TIMEOUT
