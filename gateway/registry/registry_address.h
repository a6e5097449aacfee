#pragma once
// A registry address as libcurl reads it. The addresses come with the
// clients' searches, so the allow-list ("IndirizziRegistroAmmessi") compares
// what libcurl will connect to, never the text as written: the address is
// parsed once by libcurl's URL API, checked in that parsed form, and the same
// parsed handle is what the transport hands to libcurl (and so what a proxy
// is asked for). An address is refused outright, whatever the list says, when
//   - it holds anything but printable ASCII (blanks, control characters,
//     non-ASCII letters, IDN host names among them) or a backslash, or "%00";
//   - libcurl cannot parse it, or its scheme is neither http nor https;
//   - it carries user-info (a user or password before an "@", even empty):
//     a registry address never carries credentials, and a text such as
//     "http://allowed:443:@elsewhere/" is read by libcurl as a user
//     "allowed" and a password "443:" for the host "elsewhere";
//   - its host is written in a form libcurl reads differently from how it
//     is written (percent-encoded characters, IPv4 numbers in decimal,
//     octal or hexadecimal, or with fewer than four parts: 2130706433,
//     0x7f.1, 0177.0.0.1, 127.1), or is an IPv4 address with a trailing
//     dot, or an IPv6 address with a zone;
//   - its path holds a percent-encoded dot segment ("%2e%2e"), slash,
//     backslash or control character, or an invalid percent escape;
//   - it has a fragment ("#").
// So a host is a name of letters, digits, "-", "_" and "." (its last label
// not beginning with a digit), four decimal numbers without leading zeros
// (127.0.0.1), or an IPv6 address in brackets.
#include <curl/curl.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvano {

// An address refused by the rules above or by the allow-list; what() is the
// outcome's text ("Indirizzo del registro non ammesso (reason): address").
class RegistryAddressRefused : public std::runtime_error {
public:
    // `indirizzo` as it may be quoted (see Shown in the source).
    RegistryAddressRefused(std::string motivo, std::string indirizzo);
    const std::string& Reason() const { return motivo_; }
    // The address as quoted: printable ASCII, any user-info as "***".
    const std::string& Address() const { return indirizzo_; }

private:
    std::string motivo_;
    std::string indirizzo_;
};

class RegistryAddress {
public:
    // Parses `testo`; throws RegistryAddressRefused naming what is wrong.
    static RegistryAddress Parse(std::string_view testo);

    RegistryAddress(RegistryAddress&&) noexcept = default;
    RegistryAddress& operator=(RegistryAddress&&) noexcept = default;

    // "http" or "https".
    const std::string& Scheme() const { return scheme_; }
    // Lower case without a trailing dot; an IPv6 address in brackets, in
    // libcurl's normal form ("[::1]").
    const std::string& Host() const { return host_; }
    // The port, the scheme's default when none is written.
    unsigned Port() const { return port_; }
    // The path's segments after dot-segment removal, percent escapes decoded;
    // a final empty segment (a path ending in "/") is left out.
    const std::vector<std::string>& Segments() const { return segments_; }
    bool HasQuery() const { return hasQuery_; }
    // The address as libcurl writes it back.
    const std::string& Url() const { return url_; }
    // The parsed handle, for CURLOPT_CURLU (libcurl only reads it).
    CURLU* Handle() const { return handle_.get(); }

    // True when this address lies under the allow-list entry `prefisso`:
    // the same scheme and host; the entry's port, or any port when the entry
    // names none; and a path that begins with the entry's, segment by
    // segment without regard to case. The last segment of an entry whose
    // path does not end in "/" may begin a longer segment ("/ws" admits
    // "/ws/x" and "/ws2"), as a text prefix would, except for an address
    // written with dot segments: there the segments must match whole.
    bool Under(const RegistryAddress& prefisso) const;

private:
    struct HandleDeleter {
        void operator()(CURLU* url) const { curl_url_cleanup(url); }
    };
    RegistryAddress() = default;

    std::unique_ptr<CURLU, HandleDeleter> handle_;
    std::string scheme_;
    std::string host_;
    unsigned port_ = 0;
    std::vector<std::string> segments_;
    bool hasQuery_ = false;
    bool portWritten_ = false;  // a port written after the host
    bool openEnded_ = false;    // a path with segments, not ending in "/"
    bool dotSegments_ = false;  // "." or ".." segments as written
    std::string url_;
};

// An entry of the allow-list, parsed by the same rules; an entry that
// cannot be, or that has a query, throws std::runtime_error naming the key.
RegistryAddress AllowedRegistryPrefix(std::string_view voce);

// The address `indirizzo` parsed, when it may be called: it passes the rules
// above and, with a list of allowed prefixes, lies under one of them (an
// empty list allows every address that passes the rules). Throws
// RegistryAddressRefused otherwise, or std::runtime_error for an entry of
// the list that cannot be parsed (AllowedRegistryPrefix).
RegistryAddress AllowedRegistryAddress(const std::vector<std::string>& ammessi, std::string_view indirizzo);

}  // namespace corvano
