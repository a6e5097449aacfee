/*
 * Builds each typed view from its tag, the order of its own child elements, and either an existing
 * element or a ChildOf slot that names the parent node and the parent's member order. A Ricerca's
 * structured children and the two lists of Ricerche are handed out as such slots, so a view can
 * stand for a child not yet present. The list methods of Fast and Slow count only element children
 * named Ricerca, skipping any other child, and each walks the list from its first child.
 */
#include "gateway/documents/ricerche_binding.h"

#include <stdexcept>
#include <string>

namespace corvano {
namespace {

// Child elements of each element type, in the order of the binding's members;
// a child created by a setter takes its place in this order.
constexpr const char* kRicercheMembers[] = {"Fast", "Slow"};
// For example, by the rule above, a Pdf set on a Ricerca that holds only DataRichiesta and Esito
// takes its place between the two.
constexpr const char* kRicercaMembers[] = {
    "DataRichiesta", "Credenziali",     "TipoRicerca",          "Targa",
    "AnagraficaFisica", "AnagraficaGiuridica", "DataRiferimento", "Telaio",
    "Pdf",           "TipoInfrazioneEstero", "AnteprimaPatente", "GoogleTranslateApiKey",
    "CambioPassword", "CambioPasswordVpn", "Esito"};
constexpr const char* kCredenzialiMembers[] = {
    "Utente", "PasswordUtente", "UtenteCisco", "PasswordCisco",
    "NomeConnessione", "UrlWebService", "UrlWebServiceCambioPassword"};
constexpr const char* kCambioPasswordMembers[] = {"nuovaPassword", "confermaPassword"};
constexpr const char* kCambioPasswordVpnMembers[] = {"nuovaPasswordVpn", "confermaPasswordVpn"};
// An empty order, for views that only have attributes or their own text, and for the lists, whose
// Ricerca items are placed by the list methods.
constexpr MemberOrder kNoMembers{};

// The type check matters: a processing instruction `<?Ricerca ...?>` also has the name "Ricerca"
// and would otherwise count as an item.
bool IsRicerca(pugi::xml_node node) {
    return node.type() == pugi::node_element && std::string_view(node.name()) == TXMLRicercaType::kTag;
}

// Gives a null node when the list has no item `index`, or is itself null. Comparing before the
// increment makes index 0 the first Ricerca; with children Ricerca, comment, Ricerca, index 1 is
// the second Ricerca.
pugi::xml_node NthRicerca(pugi::xml_node list, std::size_t index) {
    std::size_t seen = 0;
    for (pugi::xml_node child = list.first_child(); child; child = child.next_sibling()) {
        if (!IsRicerca(child)) continue;
        if (seen++ == index) return child;
    }
    return {};
}

// The text carries the list's tag and its current count, e.g. index 3 of a Fast with 2 items.
[[noreturn]] void ThrowIndex(const char* list, std::size_t index, std::size_t count) {
    throw std::out_of_range(std::string("indice ") + std::to_string(index) + " fuori dai limiti di " +
                            list + " (" + std::to_string(count) + " elementi)");
}

}  // namespace

// Each view is built from its own kTag and the order of its own children; the slot carries the
// parent's order.
#define CORVANO_VIEW_CONSTRUCTORS(Class, Members)                                        \
    Class::Class(pugi::xml_node element) : XmlNodeView(kTag, Members, element) {}   \
    Class::Class(ChildOf slot) : XmlNodeView(kTag, Members, slot) {}

CORVANO_VIEW_CONSTRUCTORS(TXMLCredenzialiType, kCredenzialiMembers)
CORVANO_VIEW_CONSTRUCTORS(TXMLTipoRicercaType, kNoMembers)
CORVANO_VIEW_CONSTRUCTORS(TXMLTargaType, kNoMembers)
CORVANO_VIEW_CONSTRUCTORS(TXMLAnagraficaFisicaType, kNoMembers)
CORVANO_VIEW_CONSTRUCTORS(TXMLAnagraficaGiuridicaType, kNoMembers)
CORVANO_VIEW_CONSTRUCTORS(TXMLTelaioType, kNoMembers)
CORVANO_VIEW_CONSTRUCTORS(TXMLCambioPasswordType, kCambioPasswordMembers)
CORVANO_VIEW_CONSTRUCTORS(TXMLCambioPasswordVpnType, kCambioPasswordVpnMembers)
CORVANO_VIEW_CONSTRUCTORS(TXMLEsitoType, kNoMembers)

#undef CORVANO_VIEW_CONSTRUCTORS

TXMLFastType::TXMLFastType(pugi::xml_node element) : RicercaListBinding(kTag, kNoMembers, element) {}
// Written out because the lists derive from RicercaListBinding, whose constructors the macro does
// not name.
TXMLFastType::TXMLFastType(ChildOf slot) : RicercaListBinding(kTag, kNoMembers, slot) {}
TXMLSlowType::TXMLSlowType(pugi::xml_node element) : RicercaListBinding(kTag, kNoMembers, element) {}
TXMLSlowType::TXMLSlowType(ChildOf slot) : RicercaListBinding(kTag, kNoMembers, slot) {}

// A Ricerca has no slot constructor: items are reached and created only through the list methods.
TXMLRicercaType::TXMLRicercaType(pugi::xml_node element) : XmlNodeView(kTag, kRicercaMembers, element) {}

// Each child view gets this Ricerca's node and kRicercaMembers, so a child created through it goes
// in its place in that order.
TXMLCredenzialiType TXMLRicercaType::Credenziali() const {
    return TXMLCredenzialiType(ChildOf{node(), kRicercaMembers});
}
TXMLTipoRicercaType TXMLRicercaType::TipoRicerca() const {
    return TXMLTipoRicercaType(ChildOf{node(), kRicercaMembers});
}
TXMLTargaType TXMLRicercaType::Targa() const { return TXMLTargaType(ChildOf{node(), kRicercaMembers}); }
TXMLAnagraficaFisicaType TXMLRicercaType::AnagraficaFisica() const {
    return TXMLAnagraficaFisicaType(ChildOf{node(), kRicercaMembers});
}
TXMLAnagraficaGiuridicaType TXMLRicercaType::AnagraficaGiuridica() const {
    return TXMLAnagraficaGiuridicaType(ChildOf{node(), kRicercaMembers});
}
TXMLTelaioType TXMLRicercaType::Telaio() const { return TXMLTelaioType(ChildOf{node(), kRicercaMembers}); }
TXMLCambioPasswordType TXMLRicercaType::CambioPassword() const {
    return TXMLCambioPasswordType(ChildOf{node(), kRicercaMembers});
}
TXMLCambioPasswordVpnType TXMLRicercaType::CambioPasswordVpn() const {
    return TXMLCambioPasswordVpnType(ChildOf{node(), kRicercaMembers});
}
TXMLEsitoType TXMLRicercaType::Esito() const { return TXMLEsitoType(ChildOf{node(), kRicercaMembers}); }

// A full pass over the list on each call; a null list gives 0.
std::size_t RicercaListBinding::Count() const {
    std::size_t count = 0;
    for (pugi::xml_node child = node().first_child(); child; child = child.next_sibling())
        if (IsRicerca(child)) ++count;
    return count;
}

// Collects items in one pass, as a loop over Get would repeat the walk for every index.
std::vector<TXMLRicercaType> RicercaListBinding::Items() const {
    std::vector<TXMLRicercaType> items;
    for (pugi::xml_node child = node().first_child(); child; child = child.next_sibling())
        if (IsRicerca(child)) items.emplace_back(child);
    return items;
}

// On an absent list NthRicerca finds nothing, so any index throws, reporting a count of 0.
TXMLRicercaType RicercaListBinding::Get(std::size_t index) const {
    pugi::xml_node item = NthRicerca(node(), index);
    if (!item) ThrowIndex(tag(), index, Count());
    return TXMLRicercaType(item);
}

// Goes through Ensure() rather than node(), as every method here that adds does, so that a list
// view standing for an absent Fast or Slow gets an element to append to.
TXMLRicercaType RicercaListBinding::Add() {
    return TXMLRicercaType(Ensure().append_child(TXMLRicercaType::kTag));
}

// Counts before Ensure(), so the bound is checked against the existing items. With 2 items,
// Insert(1) goes before the second, Insert(2) appends, Insert(3) throws.
TXMLRicercaType RicercaListBinding::Insert(std::size_t index) {
    const std::size_t count = Count();
    if (index > count) ThrowIndex(tag(), index, count);
    // Also covers index 0 on an absent list, which then is created by Add().
    if (index == count) return Add();
    pugi::xml_node list = Ensure();
    // Here index < count, so NthRicerca finds the item; the new one goes directly before it, after
    // any non-Ricerca children in between.
    return TXMLRicercaType(list.insert_child_before(TXMLRicercaType::kTag, NthRicerca(list, index)));
}

TXMLRicercaType RicercaListBinding::AddCopy(const TXMLRicercaType& source) {
    // An absent source throws instead of appending an empty item.
    if (!source.Exists()) throw std::invalid_argument("copia di una Ricerca inesistente");
    return TXMLRicercaType(Ensure().append_copy(source.node()));
}

bool RicercaListBinding::Remove(const TXMLRicercaType& item) {
    pugi::xml_node list = node();
    pugi::xml_node element = item.node();
    // The parent check refuses an item of the other list or of another document; an absent list
    // returns false and is not created.
    if (!list || !element || element.parent() != list || !IsRicerca(element)) return false;
    return list.remove_child(element);
}

TXMLRicercheType::TXMLRicercheType(pugi::xml_node element) : XmlNodeView(kTag, kRicercheMembers, element) {}

// Built with kRicercheMembers, so a Fast created on a document holding only Slow goes before it.
TXMLFastType TXMLRicercheType::Fast() const { return TXMLFastType(ChildOf{node(), kRicercheMembers}); }
TXMLSlowType TXMLRicercheType::Slow() const { return TXMLSlowType(ChildOf{node(), kRicercheMembers}); }

}  // namespace corvano
