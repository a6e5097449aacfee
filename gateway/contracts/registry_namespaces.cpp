#include "gateway/contracts/registry_namespaces.h"

#include <ini.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace corvano::contracts {

namespace {

std::mutex& NamespacesLock() {
    static std::mutex lock;
    return lock;
}

RegistryNamespaces& InstalledNamespaces() {
    static RegistryNamespaces namespaces;
    return namespaces;
}

constexpr const char* kIniSection = "NamespaceRegistro";

struct IniState {
    RegistryNamespaces namespaces;
    std::string error;
};

int OnIniValue(void* user, const char* section, const char* name, const char* value) {
    auto* state = static_cast<IniState*>(user);
    if (std::string_view(section) != kIniSection) return 1;
    try {
        if (!SetRegistryNamespaceByKey(state->namespaces, name, value)) {
            state->error = std::string("chiave sconosciuta \"") + name + "\"";
            return 0;
        }
    } catch (const std::exception& e) {
        state->error = e.what();
        return 0;
    }
    return 1;
}

}  // namespace

const std::string& RegistryNamespaces::Uri(NamespaceId id) const {
    static const std::string kNone;
    switch (id) {
        case NamespaceId::Infows: return infows;
        case NamespaceId::InfowsCbe: return infowsCbe;
        case NamespaceId::Sicurezza: return sicurezza;
        case NamespaceId::SicurezzaWsdl: return sicurezzaWsdl;
        case NamespaceId::None: break;
    }
    return kNone;
}

RegistryNamespaces CurrentRegistryNamespaces() {
    std::lock_guard<std::mutex> guard(NamespacesLock());
    return InstalledNamespaces();
}

void SetRegistryNamespaces(RegistryNamespaces namespaces) {
    std::lock_guard<std::mutex> guard(NamespacesLock());
    InstalledNamespaces() = std::move(namespaces);
}

bool SetRegistryNamespaceByKey(RegistryNamespaces& namespaces, std::string_view key,
                               std::string_view uri) {
    std::string* target = nullptr;
    if (key == "INFOWS") target = &namespaces.infows;
    else if (key == "INFOWSCBE") target = &namespaces.infowsCbe;
    else if (key == "Sicurezza") target = &namespaces.sicurezza;
    else if (key == "SicurezzaWSDL") target = &namespaces.sicurezzaWsdl;
    else if (key == "EUCARIS") target = &namespaces.eucaris;
    if (target == nullptr) return false;
    if (uri.empty())
        throw std::invalid_argument("namespace \"" + std::string(key) + "\" vuoto");
    *target = std::string(uri);
    return true;
}

RegistryNamespaces LoadRegistryNamespaces(const std::string& iniPath) {
    IniState state;
    FILE* file = std::fopen(iniPath.c_str(), "r");
    if (file == nullptr) return state.namespaces;
    int line = ini_parse_file(file, OnIniValue, &state);
    std::fclose(file);
    if (line != 0) {
        throw std::runtime_error("Namespace del registro non validi in " + iniPath + ", riga " +
                                 std::to_string(line) +
                                 (state.error.empty() ? std::string() : ": " + state.error));
    }
    return state.namespaces;
}

}  // namespace corvano::contracts
