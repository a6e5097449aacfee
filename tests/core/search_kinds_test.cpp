// The table of search kinds: which row a search selects, and that its
// operations and the registry's services answer to each other.
#include "gateway/core/search_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "gateway/documents/ricerche_document.h"
#include "gateway/registry/service_addresses.h"

namespace corvano {
namespace {

TEST(SearchKinds, TheSearchSelectsTheFirstRowOfItsLetterWhoseConditionHolds) {
    const std::string password = "<CambioPassword><nuovaPassword>n</nuovaPassword></CambioPassword>";
    const std::string vpn = "<CambioPasswordVpn><nuovaPasswordVpn>v</nuovaPasswordVpn></CambioPasswordVpn>";
    struct Case {
        std::string inner;
        std::string label;  // "" = no row: nothing is searched
    };
    const Case cases[] = {
        {"<TipoRicerca tipo=\"T\"/><Targa numero=\"AB1\"/>", "Targa"},
        // A named letter never falls to the password changes.
        {"<TipoRicerca tipo=\"T\"/><Targa tipo=\"A\"/>" + password, ""},
        {"<TipoRicerca tipo=\"F\"/><AnagraficaFisica Cognome=\"R\"/>", ""},
        {"<TipoRicerca tipo=\"F\"/><AnagraficaFisica Cognome=\"R\" Nome=\"A\"/>", "Persona Fisica"},
        {"<TipoRicerca tipo=\"G\"/><AnagraficaGiuridica Denominazione=\"X\"/>", "Persona Giuridica"},
        {"<TipoRicerca tipo=\"L\"/><Telaio tipo=\"Z\" numero=\"V\"/>", "Telaio"},
        {"<TipoRicerca tipo=\"L\"/><Telaio tipo=\"A\"/>", ""},
        {"<TipoRicerca tipo=\"A\"/>", "Assicurazione"},
        {"<TipoRicerca tipo=\"R\"/>", "Assicurazione Revisione"},
        {"<TipoRicerca tipo=\"D\"/>", "Assicurazione Dati Anagrafici"},
        // Letters are exact: a lower-case one asks for a password change.
        {"<TipoRicerca tipo=\"t\"/><Targa numero=\"AB1\"/>" + password, "Cambio Password"},
        {"<TipoRicerca tipo=\"X\"/>" + vpn + password, "Cambio Password"},
        {vpn, "Cambio Password Vpn"},
        {"<TipoRicerca tipo=\"X\"/>", ""},
    };
    for (const Case& c : cases) {
        RicercheDocument doc;
        doc.ParseRicerche("<Ricerche><Fast><Ricerca>" + c.inner + "</Ricerca></Fast></Ricerche>");
        const SearchKind* kind = SelectSearchKind(doc.GetRicerche().Fast()[0]);
        EXPECT_EQ(kind ? std::string(kind->label) : "", c.label) << c.inner;
    }
}

// Each operation a kind calls goes to a registry service, but the VPN
// password change, which the VPN bridge carries; and every service is called
// by some kind.
TEST(SearchKinds, TheirOperationsAreTheRegistryServices) {
    for (const SearchKind& kind : SearchKinds()) {
        ASSERT_FALSE(kind.operations.empty()) << kind.label;
        for (std::string_view operation : kind.operations) {
            if (operation == "CambiaPasswordVpn") continue;
            EXPECT_NO_THROW(OperationNamed(operation)) << kind.label << ": " << operation;
        }
    }
    EXPECT_TRUE(IsSearchOperation("CambiaPasswordVpn"));
    for (const RegistryOperation& service : RegistryOperations())
        EXPECT_TRUE(IsSearchOperation(service.operazione)) << service.operazione;
    EXPECT_FALSE(IsSearchOperation("RicercaQualcosa"));
}

// The search step calls both functions of every row and writes a result
// line for every attempt it logs.
TEST(SearchKinds, EveryRowIsComplete) {
    for (const SearchKind& kind : SearchKinds()) {
        SCOPED_TRACE(std::string(kind.label));
        EXPECT_NE(kind.runs, nullptr);
        EXPECT_NE(kind.operation, nullptr);
        // One call without attempt lines, or attempts that each write their result line.
        EXPECT_EQ(kind.attempts == Attempts::Once, kind.resultLine == ResultLine::None);
    }
}

}  // namespace
}  // namespace corvano
