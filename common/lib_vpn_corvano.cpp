#include "common/lib_vpn_corvano.h"

#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "common/installation_settings.h"
#include "common/text_encoding.h"
#include "common/value_helpers.h"
#include "common/vpn_bridge.h"
#include "platform/dynamic_library.h"
#include "platform/executable_dir.h"
#include "platform/mutex.h"

namespace corvano {

namespace {

// Serialises loading and freeing a bridge. Recursive, because the last
// reference to a bridge may be dropped by unload itself, which holds it.
RecursiveMutex g_loadMutex;
// Guards g_bridge itself; held only to copy or swap the pointer, never during
// a call into the bridge.
Mutex g_handleMutex ACQUIRED_AFTER(g_loadMutex);

// One loaded bridge. Whoever drops the last reference frees the library: the
// process-wide handle holds one reference, every running call holds another.
// The library is freed under the load lock, so freeing one bridge (which runs
// its finalisers) and loading the next (which runs its initialisers) never
// overlap, even when the freeing happens on the thread of a finishing call.
class LoadedBridge {
public:
    LoadedBridge(DynamicLibrary library, std::string file) : library_(std::move(library)), file_(std::move(file)) {}
    ~LoadedBridge() {
        MutexLock lock(g_loadMutex);
        library_.Free();
    }
    LoadedBridge(const LoadedBridge&) = delete;
    LoadedBridge& operator=(const LoadedBridge&) = delete;

    const std::string& file() const { return file_; }

    // The export looked up now, or nullptr when the bridge does not have it.
    template <typename Fn>
    Fn Find(const char* name) const {
        return library_.Find<Fn>(name);
    }

private:
    DynamicLibrary library_;
    std::string file_;
};

std::shared_ptr<LoadedBridge> g_bridge GUARDED_BY(g_handleMutex);
uint64_t g_bridgeNumber GUARDED_BY(g_handleMutex) = 0;
uint64_t g_bridgeLoads GUARDED_BY(g_handleMutex) = 0;
std::string g_loadError GUARDED_BY(g_loadMutex);

std::shared_ptr<LoadedBridge> CurrentBridge() {
    MutexLock lock(g_handleMutex);
    return g_bridge;
}

// A zero-terminated Windows-1252 copy of a UTF-8 text, zero-filled to its
// length plus one byte. It lives until the call into the bridge has returned.
class SingleByteArg {
public:
    explicit SingleByteArg(std::string_view utf8) {
        const std::string bytes = Utf8ToWin1252(utf8, Unmappable::Replace);
        buffer_.assign(bytes.size() + 1, '\0');
        std::memcpy(buffer_.data(), bytes.data(), bytes.size());
    }
    const char* get() const { return buffer_.data(); }

private:
    std::vector<char> buffer_;
};

struct FileVersion {
    std::array<unsigned, 4> parts{};  // major, minor, build, revision
};

// "major[.minor[.build[.revision]]]", each a decimal 0..65535.
std::optional<FileVersion> ParseVersionLine(std::string_view line) {
    FileVersion version;
    std::size_t count = 0;
    std::size_t pos = 0;
    while (true) {
        if (count == version.parts.size()) return std::nullopt;
        const std::size_t dot = line.find('.', pos);
        const std::string_view part =
            line.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || ec != std::errc() || end != part.data() + part.size() || value > 0xFFFF)
            return std::nullopt;
        version.parts[count++] = value;
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    return version;
}

// "4.10.5095" -> {4, 10}; nothing when the text is not a version.
std::optional<std::pair<unsigned, unsigned>> MajorMinor(std::string_view version) {
    const auto parsed = ParseVersionLine(Trim(version));
    if (!parsed) return std::nullopt;
    return std::pair{parsed->parts[0], parsed->parts[1]};
}

}  // namespace

std::string GetFileVersionString(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw std::runtime_error("File non trovato: " + file.string());
    std::filesystem::path versionFile = file;
    versionFile += ".version";
    std::ifstream in(versionFile);
    if (!in) throw std::runtime_error("Informazioni di versione mancanti: " + versionFile.string());
    std::string line;
    std::getline(in, line);
    const auto version = ParseVersionLine(Trim(line));
    if (!version)
        throw std::runtime_error("Informazioni di versione non valide in " + versionFile.string() +
                                 ": \"" + line + "\"");
    return std::to_string(version->parts[0]) + "." + std::to_string(version->parts[1]) + "." +
           std::to_string(version->parts[2]);
}

std::filesystem::path AnyConnectLibraryPath() {
    return LeggiImpostazioneInstallazione(kAnyConnectSettingsKey, kAnyConnectSettingsValue,
                                          kAnyConnectDefaultLibrary);
}

// The release family is compared as numbers: a plain substring test of the
// version text would take 4.4.3034 or 14.3.0 for 4.3.
std::string VpnBridgeFileForVersion(std::string_view version) {
    const auto mm = MajorMinor(version);
    if (mm && mm->first == 4) {
        if (mm->second == 3) return kVpnBridgeFile43;
        if (mm->second == 9) return kVpnBridgeFile49;
        if (mm->second == 10) return kVpnBridgeFile410;
    }
    return kVpnBridgeFile49;
}

std::string ChooseVpnBridgeFile() {
    try {
        return VpnBridgeFileForVersion(GetFileVersionString(AnyConnectLibraryPath()));
    } catch (const std::exception&) {
        // AnyConnect missing or without version information: the default variant.
        return kVpnBridgeFile49;
    }
}

bool IsVpnCiscoLoaded() { return CurrentBridge() != nullptr; }

uint64_t VpnBridgeLoadNumber() {
    MutexLock lock(g_handleMutex);
    return g_bridge ? g_bridgeNumber : 0;
}

bool load_vpnCiscoCorvano() {
    MutexLock loadLock(g_loadMutex);
    if (CurrentBridge()) return true;

    const std::string name = ChooseVpnBridgeFile();
    std::string target = name;
    try {
        const std::filesystem::path beside = ExecutableDir() / name;
        std::error_code ec;
        if (std::filesystem::exists(beside, ec)) target = beside.string();
    } catch (const std::exception&) {
        // No executable directory: the system's search alone.
    }

    // Local: a bridge's exports are reached through this handle only and never
    // stand in for a symbol of the process or of another library.
    DynamicLibrary library(target, DynamicLibrary::Scope::Local);
    if (!library.Loaded()) {
        g_loadError = !library.LoadError().empty() ? library.LoadError() : ("impossibile caricare " + target);
        return false;
    }
    auto bridge = std::make_shared<LoadedBridge>(std::move(library), target);
    g_loadError.clear();
    MutexLock handleLock(g_handleMutex);
    g_bridge = std::move(bridge);
    g_bridgeNumber = ++g_bridgeLoads;
    return true;
}

void unload_vpnCiscoCorvano() {
    std::shared_ptr<LoadedBridge> released;
    MutexLock loadLock(g_loadMutex);
    {
        MutexLock handleLock(g_handleMutex);
        released = std::move(g_bridge);
        g_bridgeNumber = 0;
    }
    // `released` goes out of scope here: the library is freed now unless a
    // call is still running in it, in which case that call frees it on return.
}

std::string LoadedVpnBridgeFile() {
    const auto bridge = CurrentBridge();
    return bridge ? bridge->file() : std::string();
}

std::string VpnBridgeLoadError() {
    MutexLock loadLock(g_loadMutex);
    return g_loadError;
}

bool ConnectVpnCisco(std::string_view connectionName, std::string_view user,
                     std::string_view password, int32_t a, int32_t b, uint8_t c) {
    const auto bridge = CurrentBridge();
    if (!bridge) return false;
    const auto fn = bridge->Find<PFN_ConnectVpnCiscoCorvano>(VPNBRIDGE_EXPORT_CONNECT);
    if (fn == nullptr) return false;
    const SingleByteArg conn(connectionName), usr(user), pwd(password);
    return fn(conn.get(), usr.get(), pwd.get(), a, b, c) == 1;
}

int32_t ConnectVpnCiscoWithTestHttps(std::string_view connectionName, std::string_view user,
                                     std::string_view password, std::string_view d, int32_t e,
                                     int32_t f, uint8_t g) {
    const auto bridge = CurrentBridge();
    if (!bridge) return 0;
    const auto fn = bridge->Find<PFN_ConnectVpnCiscoCorvanoWithTestHttps>(
        VPNBRIDGE_EXPORT_CONNECT_WITH_TEST_HTTPS);
    if (fn == nullptr) return 0;
    const SingleByteArg conn(connectionName), usr(user), pwd(password), text(d);
    return fn(conn.get(), usr.get(), pwd.get(), text.get(), e, f, g);
}

int32_t GetStatoVpn() {
    const auto bridge = CurrentBridge();
    if (!bridge) return 7;
    const auto fn = bridge->Find<PFN_GetStatoVpn>(VPNBRIDGE_EXPORT_GET_STATO);
    if (fn == nullptr) return 7;
    return fn();
}

void DisconnectVpnCisco() {
    const auto bridge = CurrentBridge();
    if (!bridge) return;
    const auto fn = bridge->Find<PFN_disconnectVpnCiscoCorvano>(VPNBRIDGE_EXPORT_DISCONNECT);
    if (fn != nullptr) fn();
}

void DisconnectVpnCisco2(std::string_view reason) {
    const auto bridge = CurrentBridge();
    if (!bridge) return;
    const auto fn = bridge->Find<PFN_disconnectVpnCiscoCorvano2>(VPNBRIDGE_EXPORT_DISCONNECT2);
    if (fn == nullptr) return;
    const SingleByteArg text(reason);
    fn(text.get());
}

void SetNewCiscoPassword(std::string_view newPassword) {
    const auto bridge = CurrentBridge();
    if (!bridge) return;
    const auto fn = bridge->Find<PFN_setNewCiscoPassword>(VPNBRIDGE_EXPORT_SET_NEW_PASSWORD);
    if (fn == nullptr) return;
    const SingleByteArg pwd(newPassword);
    fn(pwd.get());
}

int32_t IsChangedPwd(std::string& out) {
    const auto bridge = CurrentBridge();
    if (!bridge) return 0;
    const auto fn = bridge->Find<PFN_isChangedPwd>(VPNBRIDGE_EXPORT_IS_CHANGED_PWD);
    if (fn == nullptr) return 0;
    out.clear();
    std::array<char, VPNBRIDGE_CHANGED_PWD_BUFFER_SIZE> buffer{};
    const int32_t changed = fn(buffer.data());
    if (changed != 0) {
        // A bridge that fills all 64 bytes leaves no terminator: never read past the buffer.
        const std::size_t length = strnlen(buffer.data(), buffer.size());
        out = Win1252ToUtf8(std::string_view(buffer.data(), length));
    }
    return changed;
}

std::optional<VpnLastError> GetLastErrorCisco() {
    const auto bridge = CurrentBridge();
    if (!bridge) return std::nullopt;
    const auto fn = bridge->Find<PFN_getLastErrorCisco>(VPNBRIDGE_EXPORT_GET_LAST_ERROR);
    if (fn == nullptr) return std::nullopt;
    const LastErrorCisco* record = fn();
    if (record == nullptr) return std::nullopt;
    VpnLastError copy;
    copy.code = record->code;
    if (record->message != nullptr) copy.message = Win1252ToUtf8(record->message);
    return copy;
}

std::string DescrizioneStatoVpn(int code) {
    switch (code) {
        case 1: return "OK";
        case 2: return "Errore generico";
        case 3: return "Vpn Api Engine Failed";
        case 4: return "Vpn Not Attached";
        case 5: return "Vpn Not Connected";
        case 6: return "AnyConnect is open";
        case 7: return "Autenthication Failed";
        case 8: return "Expired Password Cisco";
        case 9: return "Http/s test timeout";
        case 10: return "AnyConnect not installed";
        default: return "Non rilevato";
    }
}

}  // namespace corvano
