// The contract tables: service descriptions, letter-exact names, flags and
// the scoping of same-named types.
#include <gtest/gtest.h>

#include "gateway/contracts/type_registry.h"
#include "gateway/contracts/type_table_builder.h"

namespace corvano::contracts {
namespace {

// One expected row per service contract: the port type it is looked up by, the operation, the
// request and response element names, the schema namespace and the segment joined to a base
// address. In several rows these names differ from one another, so each is checked on its own.
struct ServiceRow {
    const char* portType;
    const char* operation;
    const char* request;
    const char* response;
    NamespaceId ns;
    const char* segment;
};

// Thirteen rows, the count the first test asserts for the shared tables. The moped row keeps "Con"
// in port type and segment but not in operation or elements. The insurance rows use
// "verificaCoperturaAssicurativa..." as port type but "verificaAssicurazione..." as operation and
// elements.
const ServiceRow kServices[] = {
    {"dettaglioAutoveicoloComproprietariTrasferimentiRes", "dettaglioAutoveicoloComproprietariTrasferimentiRes",
     "dettaglioAutoveicoloComproprietariTrasferimentiResRequest",
     "dettaglioAutoveicoloComproprietariTrasferimentiResResponse", NamespaceId::Infows,
     "dettaglioAutoveicoloComproprietariTrasferimentiRes/"},
    {"dettaglioMotoveicoloComproprietariTrasferimentiRes", "dettaglioMotoveicoloComproprietariTrasferimentiRes",
     "dettaglioMotoveicoloComproprietariTrasferimentiResRequest",
     "dettaglioMotoveicoloComproprietariTrasferimentiResResponse", NamespaceId::Infows,
     "dettaglioMotoveicoloComproprietariTrasferimentiRes/"},
    {"dettaglioCiclomotoreConComproprietariTrasferimentiRes", "dettaglioCiclomotoreComproprietariTrasferimentiRes",
     "dettaglioCiclomotoreComproprietariTrasferimentiResRequest",
     "dettaglioCiclomotoreComproprietariTrasferimentiResResponse", NamespaceId::Infows,
     "dettaglioCiclomotoreConComproprietariTrasferimentiRes/"},
    {"dettaglioRimorchioEsteso", "dettaglioRimorchioEsteso", "dettaglioRimorchioEstesoRequest",
     "dettaglioRimorchioEstesoResponse", NamespaceId::Infows, "dettaglioRimorchioEsteso/"},
    {"dettaglioTargaProva", "dettaglioTargaProva", "dettaglioTargaProvaRequest", "dettaglioTargaProvaResponse",
     NamespaceId::Infows, "dettaglioTargaProva/"},
    {"dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita",
     "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita",
     "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaRequest",
     "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofonditaResponse", NamespaceId::Infows,
     "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita/"},
    {"dettaglioPersonaGiuridicaListaVeicoliCompleta", "dettaglioPersonaGiuridicaListaVeicoliCompleta",
     "dettaglioPersonaGiuridicaListaVeicoliCompletaRequest", "dettaglioPersonaGiuridicaListaVeicoliCompletaResponse",
     NamespaceId::Infows, "dettaglioPersonaGiuridicaListaVeicoliCompleta/"},
    {"dettaglioPatenteAdattamentiEOstativi", "dettaglioPatenteAdattamentiEOstativi",
     "dettaglioPatenteAdattamentiEOstativiRequest", "dettaglioPatenteAdattamentiEOstativiResponse",
     NamespaceId::Infows, "dettaglioPatenteAdattamentiEOstativi/"},
    {"verificaCoperturaAssicurativa", "verificaAssicurazione", "verificaAssicurazioneRequest",
     "verificaAssicurazioneResponse", NamespaceId::Infows, "verificaCoperturaAssicurativa/"},
    {"verificaCoperturaAssicurativaScadenzaRevisione", "verificaAssicurazioneScadenzaRevisione",
     "verificaAssicurazioneScadenzaRevisioneRequest", "verificaAssicurazioneScadenzaRevisioneResponse",
     NamespaceId::Infows, "verificaCoperturaAssicurativaScadenzaRevisione/"},
    {"verificaCoperturaAssicurativaDatiAnagrafici", "verificaAssicurazioneDatiAnagrafici",
     "verificaAssicurazioneDatiAnagraficiRequest", "verificaAssicurazioneDatiAnagraficiResponse",
     NamespaceId::Infows, "verificaCoperturaAssicurativaDatiAnagrafici/"},
    {"getCBEOwnerHolderByRegNumAndDate", "GetCBEOwnerHolderByRegNumAndDateForInfo",
     "GetCBEOwnerHolderByRegNumAndDateForInfoRequest", "GetCBEOwnerHolderByRegNumAndDateForInfoResponse",
     NamespaceId::InfowsCbe, "getCBEOwnerHolderByRegNumAndDate/"},
    {"cambioPassword", "CambioPassword", "richiestaCambioPassword", "rispostaCambioPassword",
     NamespaceId::Sicurezza, "cambioPassword/"},
};

// Checks each expected row against the contract found by its port type.
TEST(ContractTables, ThirteenServicesWithTheirElementsAndPaths) {
    const TypeRegistry& tables = ContractTables();
    // A count mismatch stops the test here, so tables holding a contract beyond these rows cannot
    // pass just because all thirteen rows are found.
    ASSERT_EQ(tables.Contracts().size(), std::size(kServices));
    for (const ServiceRow& row : kServices) {
        // The loop body is shared by all rows, so each failure is tagged with the port type it
        // happened on.
        SCOPED_TRACE(row.portType);
        // The ASSERT ends the test on an unknown port type before the dereferences below.
        const ServiceContract* c = tables.FindContract(row.portType);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->portType, row.portType);
        EXPECT_EQ(c->operation, row.operation);
        EXPECT_EQ(c->requestElement, row.request);
        EXPECT_EQ(c->responseElement, row.response);
        EXPECT_EQ(c->ns, row.ns);
        EXPECT_EQ(c->servicePathSegment, row.segment);
        EXPECT_EQ(c->soapAction, "");
        // Service and port names derive from the port type, not the operation: for cambioPassword
        // they are "cambioPasswordService" and "cambioPasswordSoap11", while the operation is
        // "CambioPassword".
        EXPECT_EQ(c->wsdlServiceName, std::string(row.portType) + "Service");
        EXPECT_EQ(c->wsdlPortName, std::string(row.portType) + "Soap11");
        ASSERT_NE(c->requestType, nullptr);
        ASSERT_NE(c->responseType, nullptr);
        // True only for the person and company contracts; for the other eleven rows both
        // comparisons are false.
        EXPECT_EQ(c->capturesElementText,
                  std::string(row.portType) == "dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita" ||
                      std::string(row.portType) == "dettaglioPersonaGiuridicaListaVeicoliCompleta");
    }
}

TEST(ContractTables, EndpointsAndDeviations) {
    const TypeRegistry& tables = ContractTables();
    // The moped: port type with "Con", operation and request element without;
    // the address is built from the port type.
    const ServiceContract& moped = tables.Contract("dettaglioCiclomotoreComproprietariTrasferimentiRes");
    // Contract() was given the operation name, without "Con", yet returned the contract whose port
    // type has "Con". So the lookup accepts the operation as well as the port type.
    EXPECT_EQ(moped.portType, "dettaglioCiclomotoreConComproprietariTrasferimentiRes");
    // The address is the base followed by the segment: ".../services/" plus
    // "dettaglioCiclomotoreConComproprietariTrasferimentiRes/".
    EXPECT_EQ(moped.ServiceAddress("https://registro/Info-ws-sh/services/"),
              "https://registro/Info-ws-sh/services/dettaglioCiclomotoreConComproprietariTrasferimentiRes/");
    // A base without its trailing slash is joined as it is.
    EXPECT_EQ(tables.Contract("dettaglioTargaProva").ServiceAddress("http://h/services"),
              "http://h/servicesdettaglioTargaProva/");

    // For the password contract the operation namespace is SecurityWsdl, while its elements are in
    // Sicurezza (see kServices).
    const ServiceContract& password = tables.Contract("cambioPassword");
    EXPECT_EQ(password.operationNs, NamespaceId::SecurityWsdl);
    // DefaultServiceAddress takes only a host and adds a scheme and path per contract. The
    // password service gets http, "/eai/sicurezza-ws-pass/services/" and no trailing slash. The
    // foreign vehicle service gets https and "/Info-ws/services/". The insurance check gets http
    // and "/Info-ws-sh/services/".
    EXPECT_EQ(password.DefaultServiceAddress("sicurezza.registro"),
              "http://sicurezza.registro/eai/sicurezza-ws-pass/services/cambioPassword");
    const ServiceContract& cbe = tables.Contract("getCBEOwnerHolderByRegNumAndDate");
    EXPECT_EQ(cbe.DefaultServiceAddress("registro"),
              "https://registro/Info-ws/services/getCBEOwnerHolderByRegNumAndDate/");
    // The default port of 443 goes with the https scheme of the CBE default address.
    EXPECT_EQ(cbe.defaultServicePort, 443);
    EXPECT_EQ(tables.Contract("verificaCoperturaAssicurativa").DefaultServiceAddress("registro"),
              "http://registro/Info-ws-sh/services/verificaCoperturaAssicurativa/");
}

// Field of a type of a contract, or a failure naming what is missing.
const FieldInfo& FieldOf(const char* contract, const char* type, const char* field) {
    // The type name is resolved within the given contract, since same-named types differ between
    // contracts.
    const TypeInfo& t = ContractTables().Type(contract, type);
    const FieldInfo* f = t.FindField(field);
    // Throwing turns a missing field into a test failure that names the type and field, instead of
    // a null dereference.
    if (f == nullptr) throw ContractError(std::string(type) + " has no " + field);
    return *f;
}

TEST(ContractTables, LetterExactNamesAndFlags) {
    const char* car = "dettaglioAutoveicoloComproprietariTrasferimentiRes";
    // Looked up by the identifier "direttivaECE_ONU", the field has the XML name
    // "direttivaECE-ONU". The next check looks up by the XML name and gets the identifier back, so
    // FindField accepts either form.
    const FieldInfo& ece = FieldOf(car, "DatiInstallazioneImpiantoGPLType", "direttivaECE_ONU");
    EXPECT_EQ(ece.xmlName, "direttivaECE-ONU");
    EXPECT_EQ(FieldOf(car, "DatiInstallazioneImpiantoMetanoType", "direttivaECE-ONU").identifier,
              "direttivaECE_ONU");
    // The name is matched letter for letter as it stands, and the field must be typed as a Date.
    EXPECT_EQ(FieldOf(car, "RecordCronologiaIntestazioneProvvisoria", "dataInzioIntestazioneProvvisoria").kind,
              ValueKind::Date);
    // FindField is case-sensitive: "CodiceProtocollo" exists and "codiceProtocollo" finds nothing.
    EXPECT_NE(ContractTables().Type(car, "RecordTrasferimentoResidenza").FindField("CodiceProtocollo"), nullptr);
    EXPECT_EQ(ContractTables().Type(car, "RecordTrasferimentoResidenza").FindField("codiceProtocollo"), nullptr);

    // On the car response, errore is optional and repeated, so it may occur zero or more times.
    // The company response below keeps it repeated but mandatory.
    const FieldInfo& errore = FieldOf(car, "DettaglioAutoveicoloComproprietariTrasferimentiResResponseType", "errore");
    EXPECT_TRUE(errore.Optional());
    EXPECT_TRUE(errore.Repeated());
    const FieldInfo& sinonimi =
        FieldOf(car, "DettaglioAutoveicoloComproprietariTrasferimentiResidenzaOutputType", "listaSinonimiAnagraficaVeicolo");
    // The field is mandatory but nillable, and its kind is List.
    EXPECT_FALSE(sinonimi.Optional());
    EXPECT_TRUE(sinonimi.Nillable());
    EXPECT_EQ(sinonimi.kind, ValueKind::List);

    // RecordSubLocatario: the first ten fields of RecordCronologiaIntestazioneProvvisoria.
    const TypeInfo& sub = ContractTables().Type(car, "RecordSubLocatario");
    const TypeInfo& cron = ContractTables().Type(car, "RecordCronologiaIntestazioneProvvisoria");
    // Exactly ten fields are required. They are compared by position, so the order must match as
    // well as the names.
    ASSERT_EQ(sub.fields.size(), 10u);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(sub.fields[i].xmlName, cron.fields[i].xmlName);

    // Company response: both fields mandatory.
    const char* company = "dettaglioPersonaGiuridicaListaVeicoliCompleta";
    EXPECT_FALSE(FieldOf(company, "DettaglioPersonaGiuridicaListaVeicoliCompletaResponseType", "errore").Optional());
    EXPECT_TRUE(FieldOf(company, "DettaglioPersonaGiuridicaListaVeicoliCompletaResponseType", "errore").Repeated());

    // Every field of the foreign vehicle contract is unqualified.
    for (const TypeInfo* type : ContractTables().TypesOf("getCBEOwnerHolderByRegNumAndDate")) {
        // Every field of every type in the CBE contract must be unqualified. For list types,
        // itemsUnqualified is checked as a separate flag for the items.
        for (const FieldInfo& f : type->fields) EXPECT_TRUE(f.Unqualified()) << type->name << "." << f.xmlName;
        if (type->kind == TypeKind::List) {
            EXPECT_TRUE(type->itemsUnqualified) << type->name;
        }
    }
    // ...and no field of the others is.
    for (const TypeInfo* type : ContractTables().TypesOf(car)) {
        // Across the car contract no field may be unqualified, so the flag cannot be set
        // everywhere.
        for (const FieldInfo& f : type->fields) EXPECT_FALSE(f.Unqualified()) << type->name << "." << f.xmlName;
    }
}

// The same type name resolves to a different definition depending on which contract it is asked
// for.
TEST(ContractTables, SameNamedTypesDifferByContract) {
    const TypeRegistry& tables = ContractTables();
    const char* car = "dettaglioAutoveicoloComproprietariTrasferimentiRes";
    const char* licence = "dettaglioPatenteAdattamentiEOstativi";
    EXPECT_NE(tables.Type(car, "DatiResidenzaType").FindField("condizioneResidenza"), nullptr);
    // DatiResidenzaType has condizioneResidenza under the car contract and lacks it under the
    // licence contract.
    EXPECT_EQ(tables.Type(licence, "DatiResidenzaType").FindField("condizioneResidenza"), nullptr);
    EXPECT_NE(tables.Type(car, "PersonaGiuridicaType").FindField("codiceFiscalePartitaIVA"), nullptr);
    EXPECT_EQ(tables.Type("verificaCoperturaAssicurativaDatiAnagrafici", "PersonaGiuridicaType")
                  .FindField("codiceFiscalePartitaIVA"),
              nullptr);
    // LoginType takes its namespace from its contract: InfowsCbe under CBE, Infows under the car
    // contract.
    EXPECT_EQ(tables.Type("getCBEOwnerHolderByRegNumAndDate", "LoginType").ns, NamespaceId::InfowsCbe);
    EXPECT_EQ(tables.Type(car, "LoginType").ns, NamespaceId::Infows);
    // Only the person and company contracts keep captured element text.
    EXPECT_TRUE(tables.Type("dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita", "AnagraficaType").remotable);
    // AnagraficaType is remotable under the person contract and not under the licence contract.
    EXPECT_FALSE(tables.Type(licence, "AnagraficaType").remotable);
    // The moped's chassis list has the same item name as the others, another item type.
    const TypeInfo& mopedList = tables.Type("dettaglioCiclomotoreConComproprietariTrasferimentiRes", "ListaTelaioCiclomotoreType");
    // The moped list uses the item element name "telaioVeicolo", but its item type is
    // RecordTelaioCiclomotore rather than the car's RecordTelaioVeicolo.
    EXPECT_EQ(mopedList.itemElement, "telaioVeicolo");
    EXPECT_EQ(mopedList.itemType->name, "RecordTelaioCiclomotore");
    EXPECT_EQ(tables.Type(car, "ListaTelaioVeicoloType").itemType->name, "RecordTelaioVeicolo");
}

TEST(ContractTables, EnumerationsKeepIdentifierAndXmlName) {
    const char* cbe = "getCBEOwnerHolderByRegNumAndDate";
    const TypeInfo& countries = ContractTables().Type(cbe, "Iso3166Alpha2CountryCodesType");
    // 278 values, ordered from "AC" first to "ZW" last.
    ASSERT_EQ(countries.values.size(), 278u);
    EXPECT_EQ(countries.values.front().xmlName, "AC");
    EXPECT_EQ(countries.values.back().xmlName, "ZW");
    struct Renamed {
        const char* xml;
        const char* id;
    };
    // Some codes have identifiers that differ from their XML names: "AS" becomes "AS_" and "NP"
    // becomes "NP2". "IT" keeps the same identifier as its XML name.
    for (Renamed r : {Renamed{"AS", "AS_"}, {"DO", "DO_"}, {"IN", "IN_"}, {"IS", "IS_"}, {"NP", "NP2"},
                      {"TO", "TO_"}, {"IT", "IT"}}) {
        int index = countries.EnumIndexByXmlName(r.xml);
        // A negative index would wrap to a huge value in the size_t cast below, so the ASSERT
        // stops the test first.
        ASSERT_GE(index, 0) << r.xml;
        EXPECT_EQ(countries.values[static_cast<size_t>(index)].identifier, r.id);
    }
    // The type identifier "ISO639_3Type" maps to the XML name "ISO639-3Type", the same hyphen and
    // underscore pairing seen for field names.
    EXPECT_EQ(ContractTables().Type(cbe, "ISO639_3Type").xmlName, "ISO639-3Type");
    EXPECT_EQ(ContractTables().Type(cbe, "EuCategoryCodeType").values.size(), 41u);
    EXPECT_EQ(ContractTables().Type(cbe, "CBEInfoResponseMessageCodeType").values.size(), 20u);
    const TypeInfo& prova = ContractTables().Type("dettaglioTargaProva", "TipoVeicoloTargaProvaType");
    // The identifier "MACCHINA_AGRICOLA" maps to an XML name with a space, "MACCHINA AGRICOLA".
    EXPECT_EQ(prova.values[static_cast<size_t>(prova.EnumIndexByIdentifier("MACCHINA_AGRICOLA"))].xmlName,
              "MACCHINA AGRICOLA");
}

// Faults in table definitions surface as ContractError. A field naming an unknown type is found
// only at EndContract, while a duplicate field or record name throws at the call that adds it.
TEST(ContractTables, FaultsInTablesAreReportedWhenBuilt) {
    {
        TypeRegistry registry;
        TypeTableBuilder b(registry);
        b.BeginContract("prova", NamespaceId::Infows);
        // "TipoInesistente" names no defined type. F accepts it here, and the error appears only
        // at EndContract.
        b.Record("A").F("campo", "TipoInesistente");
        EXPECT_THROW(b.EndContract(), ContractError);
    }
    {
        TypeRegistry registry;
        TypeTableBuilder b(registry);
        b.BeginContract("prova", NamespaceId::Infows);
        EXPECT_THROW(b.Record("A").F("campo", "text").F("campo", "int"), ContractError);
        // Declaring "A" again throws, which shows that the record was registered even though its
        // duplicate field was refused.
        EXPECT_THROW(b.Record("A"), ContractError);
    }
    // A fresh build of the real tables is complete and equal in size to the shared one.
    TypeRegistry fresh = BuildContractTables();
    EXPECT_EQ(fresh.Contracts().size(), ContractTables().Contracts().size());
}

}  // namespace
}  // namespace corvano::contracts
