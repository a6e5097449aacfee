/*
 * Data goes down from TXMLRicercheType through Fast() or Slow() to the list's Ricerca items, and
 * from each item through getters to further views for Credenziali, TipoRicerca, Targa and the
 * other structured children. A view's getter of a plain value returns a std::string copy.
 * Attribute and child-element values share one naming scheme, so the difference shows only in
 * whether a getter calls Attribute or ChildText. A default-constructed view stands over a null
 * node and reads every value as "".
 */
#pragma once
// Typed binding of the client search document `Ricerche`.
//
// Each class is a view over one element (see xml_node_view.h). Getters are
// named exactly as the attribute or child element and give its UTF-8 text,
// "" when it is absent; setters are `set_` + the same name and create what is
// missing. Getters of structured children give a view that may stand for a
// child not yet present: reading through it gives "", writing creates it.
#include "gateway/documents/xml_node_view.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvano {

// Its fields are child elements, not attributes, so setters create them in the order of
// kCredenzialiMembers.
class TXMLCredenzialiType : public XmlNodeView {
public:
    static constexpr const char* kTag = "Credenziali";
    // A view over a null node; every getter then gives "".
    TXMLCredenzialiType() : TXMLCredenzialiType(pugi::xml_node()) {}
    // Explicit, so that a pugi::xml_node is never turned into a view by an implicit conversion.
    explicit TXMLCredenzialiType(pugi::xml_node element);
    explicit TXMLCredenzialiType(ChildOf slot);

    // The string is a copy of the text, so it stays valid when the document is later changed.
    std::string Utente() const { return ChildText("Utente"); }
    std::string PasswordUtente() const { return ChildText("PasswordUtente"); }
    std::string UtenteCisco() const { return ChildText("UtenteCisco"); }
    std::string PasswordCisco() const { return ChildText("PasswordCisco"); }
    std::string NomeConnessione() const { return ChildText("NomeConnessione"); }
    std::string UrlWebService() const { return ChildText("UrlWebService"); }
    std::string UrlWebServiceCambioPassword() const { return ChildText("UrlWebServiceCambioPassword"); }

    void set_Utente(std::string_view v) { SetChildText("Utente", v); }
    void set_PasswordUtente(std::string_view v) { SetChildText("PasswordUtente", v); }
    void set_UtenteCisco(std::string_view v) { SetChildText("UtenteCisco", v); }
    void set_PasswordCisco(std::string_view v) { SetChildText("PasswordCisco", v); }
    void set_NomeConnessione(std::string_view v) { SetChildText("NomeConnessione", v); }
    void set_UrlWebService(std::string_view v) { SetChildText("UrlWebService", v); }
    void set_UrlWebServiceCambioPassword(std::string_view v) { SetChildText("UrlWebServiceCambioPassword", v); }
};

// Only an attribute, so its member order is empty.
class TXMLTipoRicercaType : public XmlNodeView {
public:
    static constexpr const char* kTag = "TipoRicerca";
    TXMLTipoRicercaType() : TXMLTipoRicercaType(pugi::xml_node()) {}
    explicit TXMLTipoRicercaType(pugi::xml_node element);
    explicit TXMLTipoRicercaType(ChildOf slot);

    // The value is returned as written; nothing here checks it against a set of kinds.
    std::string tipo() const { return Attribute("tipo"); }
    void set_tipo(std::string_view v) { SetAttribute("tipo", v); }
};

// All four values are attributes; isTargaProva comes back as text, not as a bool, and the caller
// must interpret it.
class TXMLTargaType : public XmlNodeView {
public:
    static constexpr const char* kTag = "Targa";
    TXMLTargaType() : TXMLTargaType(pugi::xml_node()) {}
    explicit TXMLTargaType(pugi::xml_node element);
    explicit TXMLTargaType(ChildOf slot);

    std::string tipo() const { return Attribute("tipo"); }
    std::string numero() const { return Attribute("numero"); }
    std::string stato() const { return Attribute("stato"); }
    std::string isTargaProva() const { return Attribute("isTargaProva"); }

    void set_tipo(std::string_view v) { SetAttribute("tipo", v); }
    void set_numero(std::string_view v) { SetAttribute("numero", v); }
    void set_stato(std::string_view v) { SetAttribute("stato", v); }
    void set_isTargaProva(std::string_view v) { SetAttribute("isTargaProva", v); }
};

// Every field is an attribute; DataNascita is returned as text with no date parsing.
class TXMLAnagraficaFisicaType : public XmlNodeView {
public:
    static constexpr const char* kTag = "AnagraficaFisica";
    TXMLAnagraficaFisicaType() : TXMLAnagraficaFisicaType(pugi::xml_node()) {}
    explicit TXMLAnagraficaFisicaType(pugi::xml_node element);
    explicit TXMLAnagraficaFisicaType(ChildOf slot);

    std::string Cognome() const { return Attribute("Cognome"); }
    std::string Nome() const { return Attribute("Nome"); }
    std::string ComuneNascita() const { return Attribute("ComuneNascita"); }
    std::string SiglaProvinciaNascita() const { return Attribute("SiglaProvinciaNascita"); }
    std::string SiglaStatoEsteroNascita() const { return Attribute("SiglaStatoEsteroNascita"); }
    std::string DataNascita() const { return Attribute("DataNascita"); }

    void set_Cognome(std::string_view v) { SetAttribute("Cognome", v); }
    void set_Nome(std::string_view v) { SetAttribute("Nome", v); }
    void set_ComuneNascita(std::string_view v) { SetAttribute("ComuneNascita", v); }
    void set_SiglaProvinciaNascita(std::string_view v) { SetAttribute("SiglaProvinciaNascita", v); }
    void set_SiglaStatoEsteroNascita(std::string_view v) { SetAttribute("SiglaStatoEsteroNascita", v); }
    void set_DataNascita(std::string_view v) { SetAttribute("DataNascita", v); }
};

// Every field is an attribute, returned as text as written.
class TXMLAnagraficaGiuridicaType : public XmlNodeView {
public:
    static constexpr const char* kTag = "AnagraficaGiuridica";
    TXMLAnagraficaGiuridicaType() : TXMLAnagraficaGiuridicaType(pugi::xml_node()) {}
    explicit TXMLAnagraficaGiuridicaType(pugi::xml_node element);
    explicit TXMLAnagraficaGiuridicaType(ChildOf slot);

    std::string Denominazione() const { return Attribute("Denominazione"); }
    std::string OrigineSede() const { return Attribute("OrigineSede"); }
    std::string SiglaProvinciaSede() const { return Attribute("SiglaProvinciaSede"); }
    std::string ComuneSede() const { return Attribute("ComuneSede"); }
    std::string CodiceSinonimia() const { return Attribute("CodiceSinonimia"); }
    std::string ProgressivoSinonimia() const { return Attribute("ProgressivoSinonimia"); }

    void set_Denominazione(std::string_view v) { SetAttribute("Denominazione", v); }
    void set_OrigineSede(std::string_view v) { SetAttribute("OrigineSede", v); }
    void set_SiglaProvinciaSede(std::string_view v) { SetAttribute("SiglaProvinciaSede", v); }
    void set_ComuneSede(std::string_view v) { SetAttribute("ComuneSede", v); }
    void set_CodiceSinonimia(std::string_view v) { SetAttribute("CodiceSinonimia", v); }
    void set_ProgressivoSinonimia(std::string_view v) { SetAttribute("ProgressivoSinonimia", v); }
};

// Two attributes, tipo and numero, read and written as text.
class TXMLTelaioType : public XmlNodeView {
public:
    static constexpr const char* kTag = "Telaio";
    TXMLTelaioType() : TXMLTelaioType(pugi::xml_node()) {}
    explicit TXMLTelaioType(pugi::xml_node element);
    explicit TXMLTelaioType(ChildOf slot);

    std::string tipo() const { return Attribute("tipo"); }
    std::string numero() const { return Attribute("numero"); }

    void set_tipo(std::string_view v) { SetAttribute("tipo", v); }
    void set_numero(std::string_view v) { SetAttribute("numero", v); }
};

// Both values are child elements, kept in the order nuovaPassword then confermaPassword; nothing
// here compares the two.
class TXMLCambioPasswordType : public XmlNodeView {
public:
    static constexpr const char* kTag = "CambioPassword";
    TXMLCambioPasswordType() : TXMLCambioPasswordType(pugi::xml_node()) {}
    explicit TXMLCambioPasswordType(pugi::xml_node element);
    explicit TXMLCambioPasswordType(ChildOf slot);

    std::string nuovaPassword() const { return ChildText("nuovaPassword"); }
    std::string confermaPassword() const { return ChildText("confermaPassword"); }

    void set_nuovaPassword(std::string_view v) { SetChildText("nuovaPassword", v); }
    void set_confermaPassword(std::string_view v) { SetChildText("confermaPassword", v); }
};

// Both values are child elements in the order nuovaPasswordVpn then confermaPasswordVpn; nothing
// here compares them.
class TXMLCambioPasswordVpnType : public XmlNodeView {
public:
    static constexpr const char* kTag = "CambioPasswordVpn";
    TXMLCambioPasswordVpnType() : TXMLCambioPasswordVpnType(pugi::xml_node()) {}
    explicit TXMLCambioPasswordVpnType(pugi::xml_node element);
    explicit TXMLCambioPasswordVpnType(ChildOf slot);

    std::string nuovaPasswordVpn() const { return ChildText("nuovaPasswordVpn"); }
    std::string confermaPasswordVpn() const { return ChildText("confermaPasswordVpn"); }

    void set_nuovaPasswordVpn(std::string_view v) { SetChildText("nuovaPasswordVpn", v); }
    void set_confermaPasswordVpn(std::string_view v) { SetChildText("confermaPasswordVpn", v); }
};

// Holds an attribute, stato, and the element's own character data.
class TXMLEsitoType : public XmlNodeView {
public:
    static constexpr const char* kTag = "Esito";
    TXMLEsitoType() : TXMLEsitoType(pugi::xml_node()) {}
    explicit TXMLEsitoType(pugi::xml_node element);
    explicit TXMLEsitoType(ChildOf slot);

    std::string stato() const { return Attribute("stato"); }
    void set_stato(std::string_view v) { SetAttribute("stato", v); }
    // The character data of `Esito` (the result document or the error text);
    // markup in it is data and is escaped when the element is written out.
    std::string Text() const { return OwnText(); }
    // The view of a Ricerca's Esito may stand for an absent child, so this is where Esito is
    // created when it is written through that view.
    void set_Text(std::string_view v) { SetOwnText(v); }
};

// Has no slot constructor: a Ricerca is reached only as an item of Fast or Slow.
class TXMLRicercaType : public XmlNodeView {
public:
    static constexpr const char* kTag = "Ricerca";
    TXMLRicercaType() : TXMLRicercaType(pugi::xml_node()) {}
    explicit TXMLRicercaType(pugi::xml_node element);

    // id, stato and md5 are attributes; the values from DataRichiesta down are child elements.
    std::string id() const { return Attribute("id"); }
    std::string stato() const { return Attribute("stato"); }
    std::string md5() const { return Attribute("md5"); }
    std::string DataRichiesta() const { return ChildText("DataRichiesta"); }
    std::string DataRiferimento() const { return ChildText("DataRiferimento"); }
    std::string Pdf() const { return ChildText("Pdf"); }
    std::string TipoInfrazioneEstero() const { return ChildText("TipoInfrazioneEstero"); }
    std::string AnteprimaPatente() const { return ChildText("AnteprimaPatente"); }
    std::string GoogleTranslateApiKey() const { return ChildText("GoogleTranslateApiKey"); }

    void set_id(std::string_view v) { SetAttribute("id", v); }
    void set_stato(std::string_view v) { SetAttribute("stato", v); }
    void set_md5(std::string_view v) { SetAttribute("md5", v); }
    void set_DataRichiesta(std::string_view v) { SetChildText("DataRichiesta", v); }
    void set_DataRiferimento(std::string_view v) { SetChildText("DataRiferimento", v); }
    void set_Pdf(std::string_view v) { SetChildText("Pdf", v); }
    void set_TipoInfrazioneEstero(std::string_view v) { SetChildText("TipoInfrazioneEstero", v); }
    void set_AnteprimaPatente(std::string_view v) { SetChildText("AnteprimaPatente", v); }
    void set_GoogleTranslateApiKey(std::string_view v) { SetChildText("GoogleTranslateApiKey", v); }

    // Each gives a view over the child of that name; the view may stand for an absent child, and
    // writing through it creates it in the order of kRicercaMembers.
    TXMLCredenzialiType Credenziali() const;
    TXMLTipoRicercaType TipoRicerca() const;
    TXMLTargaType Targa() const;
    TXMLAnagraficaFisicaType AnagraficaFisica() const;
    TXMLAnagraficaGiuridicaType AnagraficaGiuridica() const;
    TXMLTelaioType Telaio() const;
    TXMLCambioPasswordType CambioPassword() const;
    TXMLCambioPasswordVpnType CambioPasswordVpn() const;
    TXMLEsitoType Esito() const;
};

// A list of `Ricerca` items (`Fast` or `Slow`). Indexes are 0-based and count
// only the `Ricerca` children.
class RicercaListBinding : public XmlNodeView {
public:
    // Counts only Ricerca elements, walking the whole list each time.
    std::size_t Count() const;
    // Every item, in order, in one pass over the list.
    std::vector<TXMLRicercaType> Items() const;
    // Throws std::out_of_range when there is no item `index`. Walks the list
    // from its start: a loop over all the items takes Items() instead.
    TXMLRicercaType Get(std::size_t index) const;
    // Unlike the operator of std::vector, this one checks the index and throws.
    TXMLRicercaType operator[](std::size_t index) const { return Get(index); }
    // Appends a new empty `Ricerca`.
    TXMLRicercaType Add();
    // Inserts a new empty `Ricerca` so that it becomes item `index`
    // (index == Count() appends). Throws std::out_of_range beyond that.
    TXMLRicercaType Insert(std::size_t index);
    // Appends a deep copy (attributes and children) of `source`, which may
    // belong to another document.
    TXMLRicercaType AddCopy(const TXMLRicercaType& source);
    // Removes `item` from this list; false when it is not one of its items.
    bool Remove(const TXMLRicercaType& item);

protected:
    using XmlNodeView::XmlNodeView;
};

// Fast and Slow differ only in their tag; every list operation is shared through
// RicercaListBinding.
class TXMLFastType : public RicercaListBinding {
public:
    static constexpr const char* kTag = "Fast";
    TXMLFastType() : TXMLFastType(pugi::xml_node()) {}
    explicit TXMLFastType(pugi::xml_node element);
    explicit TXMLFastType(ChildOf slot);
};

// Same operations as Fast, under the tag Slow.
class TXMLSlowType : public RicercaListBinding {
public:
    static constexpr const char* kTag = "Slow";
    TXMLSlowType() : TXMLSlowType(pugi::xml_node()) {}
    explicit TXMLSlowType(pugi::xml_node element);
    explicit TXMLSlowType(ChildOf slot);
};

// The root view; RicercheDocument::GetRicerche gives a default-constructed one when the document's
// root is not Ricerche.
class TXMLRicercheType : public XmlNodeView {
public:
    static constexpr const char* kTag = "Ricerche";
    // Stands over no element: Fast() and Slow() then read as empty lists.
    TXMLRicercheType() : TXMLRicercheType(pugi::xml_node()) {}
    explicit TXMLRicercheType(pugi::xml_node element);

    // May stand for an absent Fast, such as in a document built by NewRicerche(false); Add()
    // through it creates the list.
    TXMLFastType Fast() const;
    TXMLSlowType Slow() const;
};

}  // namespace corvano
