#pragma once
// The namespace URIs of the registry's message sets. The registry names them
// only by their path (/xsd/INFOWS, /xsd/INFOWSCBE, /xsd/Sicurezza,
// /xsd/SicurezzaWSDL/); the host part is installation data, so this is the one
// place where they live. The defaults below are used until start-up installs
// other values with SetRegistryNamespaces (for example from the
// [NamespaceRegistro] section of an ini file, see LoadRegistryNamespaces).
//
// Keys of the ini section (each optional; a missing key keeps its default):
//   INFOWS         information services (vehicles, persons, licences, insurance)
//   INFOWSCBE      cross-border (foreign vehicle) information service
//   Sicurezza      types and elements of the password change service
//   SicurezzaWSDL  namespace in which the password change operation is registered
//   EUCARIS        namespace of EUCARIS's services, declared as ns2 by the
//                  cross-border answers
#include <string>
#include <string_view>

namespace corvano::contracts {

// The namespaces that contract types and operations are registered in.
// None stands for "no namespace" (unqualified elements).
enum class NamespaceId { None, Infows, InfowsCbe, Sicurezza, SecurityWsdl };

struct RegistryNamespaces {
    std::string infows = "http://www.dtt.it/xsd/INFOWS";
    std::string infowsCbe = "http://www.dtt.it/xsd/INFOWSCBE";
    std::string sicurezza = "http://www.dtt.it/xsd/Sicurezza";
    std::string sicurezzaWsdl = "http://www.dtt.it/xsd/SicurezzaWSDL/";
    std::string eucaris = "http://www.eucaris.net/services";

    // The URI of a namespace; empty for NamespaceId::None.
    const std::string& Uri(NamespaceId id) const;
};

// The namespaces in force. Read from any thread; installed once at start-up.
RegistryNamespaces CurrentRegistryNamespaces();
void SetRegistryNamespaces(RegistryNamespaces namespaces);

// Sets one namespace by its ini key (see above; letter case does not matter).
// Returns false for an unknown key; an empty value is refused with
// std::invalid_argument.
bool SetRegistryNamespaceByKey(RegistryNamespaces& namespaces, std::string_view key,
                               std::string_view uri);

// Reads the [NamespaceRegistro] section of an ini file over the defaults.
// A missing file or section gives the defaults; a line with an unknown key
// or an empty value is reported with its number (ReportIniLine) and keeps
// that namespace's default. Never fails because of the file's content.
RegistryNamespaces LoadRegistryNamespaces(const std::string& iniPath);

}  // namespace corvano::contracts
