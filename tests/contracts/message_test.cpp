// The generic message record: initial values, setters and marks, misuse.
#include <gtest/gtest.h>

#include "gateway/contracts/message.h"
#include "gateway/contracts/type_registry.h"

namespace corvano::contracts {
namespace {

// Looks a type up by contract name and type name in the shared tables.
const TypeInfo& TypeOf(const char* contract, const char* type) { return ContractTables().Type(contract, type); }

// A fresh message reads empty text for an unset field, leaves optional fields unmarked and has no
// nested child until Child creates it; an int field reads 0 yet counts as having a value.
TEST(Message, NewObjectIsEmptyAndUnmarked) {
    Message r(TypeOf("dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita", "AnagraficaRicercaType"));
    EXPECT_EQ(r.Get("cognome"), "");
    EXPECT_FALSE(r.IsSet("nome"));
    EXPECT_FALSE(r.HasValue("dataNascita"));
    EXPECT_EQ(r.Get("origineNascita"), "I");  // first value of the enumeration
    EXPECT_EQ(r.Find("luogoNascitaItaliano"), nullptr);

    Message c(TypeOf("dettaglioPersonaGiuridicaListaVeicoliCompleta", "PersonaGiuridicaEstesaType"));
    EXPECT_EQ(c.GetInt("progressivoSinonimia"), 0);
    EXPECT_TRUE(c.HasValue("progressivoSinonimia"));
}

TEST(Message, SettersMarkOptionalFieldsAndReadingDoesNot) {
    Message r(TypeOf("dettaglioPersonaFisicaVeicoliAbilitazioniDuplicabilitaApprofondita", "AnagraficaRicercaType"));
    // Setting an empty text marks the field set while HasValue stays false; the two flags are
    // independent.
    r.Set("nome", "");
    EXPECT_TRUE(r.IsSet("nome"));
    EXPECT_FALSE(r.HasValue("nome"));
    (void)r.Get("siglaStatoEsteroNascita");
    // Get does not mark the field, so reading never adds elements to what is written.
    EXPECT_FALSE(r.IsSet("siglaStatoEsteroNascita"));
    r.SetEnum("origineNascita", "E");
    EXPECT_EQ(r.Get("origineNascita"), "E");
    r.Set("origineNascita", "I");
    EXPECT_EQ(r.EnumIdentifier("origineNascita"), "I");
    r.Child("luogoNascitaItaliano").Set("siglaProvincia", "RM");
    EXPECT_EQ(r.Find("luogoNascitaItaliano")->Get("siglaProvincia"), "RM");
    // Unset removes the nested child again, so Find returns null.
    r.Unset("luogoNascitaItaliano");
    EXPECT_EQ(r.Find("luogoNascitaItaliano"), nullptr);
}

TEST(Message, EnumerationsBySetAcceptXmlNameOrIdentifier) {
    Message r(TypeOf("dettaglioTargaProva", "DettaglioTargaProvaInputType"));
    // Set accepts the XML text with its space and stores the value whose identifier has an
    // underscore; the identifier works too, and Get then gives the spaced XML text. A value in
    // neither form, or XML text passed to SetEnum, throws.
    r.Set("codiceTipoVeicolo", "MACCHINA AGRICOLA");
    EXPECT_EQ(r.EnumIdentifier("codiceTipoVeicolo"), "MACCHINA_AGRICOLA");
    r.Set("codiceTipoVeicolo", "MACCHINA_OPERATRICE");
    EXPECT_EQ(r.Get("codiceTipoVeicolo"), "MACCHINA OPERATRICE");
    EXPECT_THROW(r.Set("codiceTipoVeicolo", "TRATTORE"), ContractError);
    EXPECT_THROW(r.SetEnum("codiceTipoVeicolo", "MACCHINA AGRICOLA"), ContractError);
}

TEST(Message, MisuseIsAClearError) {
    Message r(TypeOf("verificaCoperturaAssicurativa", "VerificaCoperturaAssicurativaInputType"));
    try {
        // The error text must name the unknown field, checked by searching what().
        r.Set("targa", "AB123CD");
        FAIL() << "unknown field accepted";
    } catch (const ContractError& e) {
        EXPECT_NE(std::string(e.what()).find("targa"), std::string::npos);
    }
    // A date cannot be set as dd/mm/yyyy text, and SetDate checks the day, so February 30 throws.
    EXPECT_THROW(r.Set("dataRiferimento", "05/03/2021"), ContractError);
    EXPECT_THROW(r.SetDate("dataRiferimento", 2021, 2, 30), ContractError);
    // Child on a text field, Set on a nested field and a boolean given as an unrecognized word all
    // throw ContractError.
    EXPECT_THROW(r.Child("codiceTarga"), ContractError);
    EXPECT_THROW(r.Set("login", "x"), ContractError);
    EXPECT_THROW(r.Set("pdf", "forse"), ContractError);
    Message errore(TypeOf("verificaCoperturaAssicurativa", "ErrorType"));
    EXPECT_THROW(errore.Set("codiceErrore", "1"), ContractError);  // repeated: AddText
    errore.AddText("codiceErrore", "1").AddText("codiceErrore", "2");
    EXPECT_EQ(errore.Texts("codiceErrore"), (std::vector<std::string>{"1", "2"}));
    Message dati(TypeOf("dettaglioAutoveicoloComproprietariTrasferimentiRes", "DatiAbilitazioniConseguiteType"));
    EXPECT_THROW(dati.SetInt("saldoPunti", 3000000000LL), ContractError);  // int is 32-bit
}

TEST(Message, CloneCopiesTheWholeTree) {
    Message r(TypeOf("dettaglioAutoveicoloComproprietariTrasferimentiRes", "DettaglioAutoveicoloBaseType"));
    r.Child("dettaglioAutoveicoloBaseInput").Child("targa").Set("numeroTarga", "AB123CD");
    // Clone copies nested children too: changing the plate in the original afterwards leaves the
    // copy's plate at AB123CD.
    Message copy = r.Clone();
    r.Find("dettaglioAutoveicoloBaseInput")->Find("targa")->Set("numeroTarga", "ZZ999ZZ");
    EXPECT_EQ(copy.Find("dettaglioAutoveicoloBaseInput")->Find("targa")->Get("numeroTarga"), "AB123CD");
}

}  // namespace
}  // namespace corvano::contracts
