/*
 * Keeps one process-wide set of registry namespace URIs behind a mutex and fills such sets from
 * ini keys. Callers get copies from CurrentRegistryNamespaces and replace the whole set with
 * SetRegistryNamespaces, so a reader never sees a half-installed set. LoadRegistryNamespaces
 * starts from the member defaults and applies each key of the section through
 * SetRegistryNamespaceByKey, turning refusals into reported lines.
 */
#include "gateway/contracts/registry_namespaces.h"

#include <cctype>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "common/ini_file.h"
#include "platform/mutex.h"

namespace corvano::contracts {

namespace {

// Made on first use: the contract tables may ask for it while they are built.
struct Installed {
    Mutex lock;
    RegistryNamespaces namespaces GUARDED_BY(lock);
};

Installed& InstalledNamespaces() {
    // A function-local static is built on the first call, and C++ makes that construction happen
    // once even when several threads arrive together.
    static Installed installed;
    return installed;
}

constexpr const char* kIniSection = "NamespaceRegistro";

}  // namespace

const std::string& RegistryNamespaces::Uri(NamespaceId id) const {
    // Static so that the returned reference stays valid after the call; the eucaris URI has no
    // NamespaceId and is reached only through its field.
    static const std::string kNone;
    switch (id) {
        case NamespaceId::Infows: return infows;
        case NamespaceId::InfowsCbe: return infowsCbe;
        case NamespaceId::Sicurezza: return sicurezza;
        case NamespaceId::SecurityWsdl: return sicurezzaWsdl;
        case NamespaceId::None: break;
    }
    return kNone;
}

RegistryNamespaces CurrentRegistryNamespaces() {
    Installed& installed = InstalledNamespaces();
    MutexLock guard(installed.lock);
    return installed.namespaces;
}

void SetRegistryNamespaces(RegistryNamespaces namespaces) {
    Installed& installed = InstalledNamespaces();
    MutexLock guard(installed.lock);
    installed.namespaces = std::move(namespaces);
}

bool SetRegistryNamespaceByKey(RegistryNamespaces& namespaces, std::string_view key,
                               std::string_view uri) {
    // Key names compare without regard to letter case, as every ini key does.
    const auto is = [key](std::string_view name) {
        if (key.size() != name.size()) return false;
        for (std::size_t i = 0; i < key.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(key[i])) != std::tolower(static_cast<unsigned char>(name[i])))
                return false;
        return true;
    };
    std::string* target = nullptr;
    if (is("INFOWS")) target = &namespaces.infows;
    else if (is("INFOWSCBE")) target = &namespaces.infowsCbe;
    else if (is("Sicurezza")) target = &namespaces.sicurezza;
    else if (is("SicurezzaWSDL")) target = &namespaces.sicurezzaWsdl;
    else if (is("EUCARIS")) target = &namespaces.eucaris;
    if (target == nullptr) return false;
    // Checked only after the key matched, so an unknown key with an empty value returns false
    // instead of throwing.
    if (uri.empty())
        throw std::invalid_argument("namespace \"" + std::string(key) + "\" vuoto");
    *target = std::string(uri);
    return true;
}

RegistryNamespaces LoadRegistryNamespaces(const std::string& iniPath) {
    RegistryNamespaces namespaces;
    const IniFile ini = IniFile::Read(iniPath);
    for (const IniFile::Entry& entry : ini.Section(kIniSection)) {
        // A line that cannot be used keeps the default of its namespace and
        // is reported; it never stops the start.
        try {
            // Entries are applied in file order, so a key given twice with non-empty values ends
            // with the later one.
            if (!SetRegistryNamespaceByKey(namespaces, entry.key, entry.value))
                ReportIniLine(ini.Path(), entry.line,
                              std::string("chiave sconosciuta \"") + entry.key + "\" in [" + kIniSection + "]");
        } catch (const std::invalid_argument& e) {
            ReportIniLine(ini.Path(), entry.line, std::string(e.what()) + " in [" + kIniSection + "]");
        }
    }
    return namespaces;
}

}  // namespace corvano::contracts
