#pragma once
// LibVpnCorvano: the binding to the VPN bridge library (common/vpn_bridge.h).
//
// One process-wide handle. load_vpnCiscoCorvano picks the bridge variant that
// matches the installed AnyConnect and loads it; every other operation looks
// its export up by name at the moment of the call and never loads anything.
// A missing library or a missing export gives each operation's fallback
// (see below), never an error.
//
// Text arguments are UTF-8 here; the bridge receives zero-filled Windows-1252
// copies (characters it cannot hold become "?") that live only for the call.
// Texts coming back from the bridge are turned into UTF-8.
//
// Threads: every operation may be called from any thread at any time.
// Load, unload and the freeing of a library are serialised with respect to
// each other. A call into the bridge holds a reference to the loaded library
// for its duration, not a lock: unload_vpnCiscoCorvano empties the handle at
// once and never waits, and the library itself is freed when the last call
// that started before the unload has returned. So an unload can neither free
// code that is running nor hang behind a bridge call that never comes back;
// a load right after such an unload opens the library once more (the system
// counts the opens and frees it at the last close).
//
// AnyConnect's version. Linux has no version resource in its libraries, so
// the version of AnyConnect's library is kept in a text file beside it, named
// after it plus ".version" and holding one line "major.minor.build[.rev]"
// (for example "/opt/cisco/anyconnect/lib/libvpnapi.so.version" with
// "4.10.05095"). The library's path is the installation setting
// "AnyConnectLibrary" of the sub-key "\conf\Vpn", by default
// "/opt/cisco/anyconnect/lib/libvpnapi.so".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvano {

inline constexpr const char* kVpnBridgeFile43 = "vpnCiscoCorvano.dll";
inline constexpr const char* kVpnBridgeFile49 = "vpnCiscoCorvano_4_9.dll";
inline constexpr const char* kVpnBridgeFile410 = "vpnCiscoCorvano_4_10.dll";

inline constexpr const char* kAnyConnectSettingsKey = "\\conf\\Vpn";
inline constexpr const char* kAnyConnectSettingsValue = "AnyConnectLibrary";
inline constexpr const char* kAnyConnectDefaultLibrary = "/opt/cisco/anyconnect/lib/libvpnapi.so";

// A copy of the bridge's last-error record.
struct VpnLastError {
    int32_t code = 0;
    std::string message;  // UTF-8; empty when the bridge gave no message
};

// "major.minor.build" of a file, read from "<file>.version" (see above): each
// number 0..65535; numbers left out of the line count as 0, a fourth one
// (the revision) is dropped. Throws std::runtime_error when the file, its
// version file or a readable version line is missing.
std::string GetFileVersionString(const std::filesystem::path& file);

// AnyConnect's library, from the installation settings.
std::filesystem::path AnyConnectLibraryPath();

// The bridge file for an AnyConnect version text "major.minor.build":
// 4.3 -> "vpnCiscoCorvano.dll", 4.9 -> "vpnCiscoCorvano_4_9.dll",
// 4.10 -> "vpnCiscoCorvano_4_10.dll", anything else (or no version) ->
// "vpnCiscoCorvano_4_9.dll".
std::string VpnBridgeFileForVersion(std::string_view version);

// The bridge file for the installed AnyConnect; "vpnCiscoCorvano_4_9.dll" when
// AnyConnect or its version cannot be read.
std::string ChooseVpnBridgeFile();

bool IsVpnCiscoLoaded();
// Which load of the bridge is the current one: every load that opens the
// library gives a new number, and 0 stands for none loaded. A caller that
// notes it after its load can tell later whether that same library is still
// the loaded one (an unload and a load again in between give another number).
uint64_t VpnBridgeLoadNumber();

// Loads the bridge unless it is loaded already; true when loaded afterwards.
// The variant is chosen anew at every load. The file is taken from the
// executable's directory when it is there, otherwise the bare name goes to
// the system's library search.
bool load_vpnCiscoCorvano();

// Empties the handle; the library is freed once no call is running in it.
void unload_vpnCiscoCorvano();

// The path or name the loaded bridge was opened with; empty when not loaded.
std::string LoadedVpnBridgeFile();
// Why the last load failed (the loader's message); empty after a good load.
std::string VpnBridgeLoadError();

// True when ConnectVpnCiscoCorvano returned 1; false otherwise, without a
// library or without the export.
bool ConnectVpnCisco(std::string_view connectionName, std::string_view user,
                     std::string_view password, int32_t a, int32_t b, uint8_t c);

// The status code of ConnectVpnCiscoCorvanoWithTestHttps (callers use its low
// byte); 0 without a library or without the export.
int32_t ConnectVpnCiscoWithTestHttps(std::string_view connectionName, std::string_view user,
                                     std::string_view password, std::string_view d, int32_t e,
                                     int32_t f, uint8_t g);

// The bridge's VPN status code; 7 without a library or without the export.
int32_t GetStatoVpn();

void DisconnectVpnCisco();
void DisconnectVpnCisco2(std::string_view reason);
void SetNewCiscoPassword(std::string_view newPassword);

// The flag of isChangedPwd; 0 without a library or without the export (out is
// then left alone). With the export, out is emptied first and, when the flag
// is non-zero, receives the text the bridge wrote into its 64-byte buffer
// (at most 64 bytes, up to the first zero byte).
int32_t IsChangedPwd(std::string& out);

// A copy of the bridge's last-error record; nothing without a library,
// without the export, or when the bridge returns no record.
std::optional<VpnLastError> GetLastErrorCisco();

// The text of a VPN status code: 1 "OK" ... 10 "AnyConnect not installed",
// any other code "Non rilevato".
std::string DescrizioneStatoVpn(int code);

}  // namespace corvano
