#pragma once
// "ProxySettings.xml" beside the gateway: the HTTP proxy of the registry
// calls, read again for every request object, so an edit takes effect at the
// next attempt.
//
//   <proxySettings>
//     <proxyServer>proxy.example.local:8080</proxyServer>
//     <proxyByPass>*.intranet.local;10.*;&lt;local&gt;</proxyByPass>
//   </proxySettings>
//
// proxyServer is "host:port", optionally with a scheme ("http://host:port"),
// or a per-scheme list ("http=host:port;https=host:port"). proxyByPass lists
// hosts reached directly, separated by ";", "," or blanks; an entry may hold
// "*" wildcards, and "<local>" stands for every host name without a dot.
// An empty proxyServer, like a missing file, leaves the system's proxy
// settings (the http_proxy / https_proxy / no_proxy environment) in force.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "gateway/documents/xml_node_view.h"

namespace corvano {

class TXMLProxySettingsType : public XmlNodeView {
public:
    static constexpr const char* kTag = "proxySettings";
    explicit TXMLProxySettingsType(pugi::xml_node element);

    std::string proxyServer() const { return ChildText("proxyServer"); }
    std::string proxyByPass() const { return ChildText("proxyByPass"); }
    void set_proxyServer(std::string_view v) { SetChildText("proxyServer", v); }
    void set_proxyByPass(std::string_view v) { SetChildText("proxyByPass", v); }
};

// A loaded file: the document and the binding of its `proxySettings` element.
class ProxySettingsFile {
public:
    // Parses the file; throws std::runtime_error with the parser's message
    // when it is not well-formed XML or its root is not `proxySettings`.
    static std::unique_ptr<ProxySettingsFile> Load(const std::filesystem::path& file);

    TXMLProxySettingsType proxySettings() const { return TXMLProxySettingsType(doc_.document_element()); }

private:
    pugi::xml_document doc_;
};

// The two values handed to the transport.
struct ProxySettings {
    std::string proxyServer;
    std::string proxyByPass;
};

// Reads "ProxySettings.xml" from `dir`: empty values when there is no file;
// throws (see Load) when the file is there but cannot be read.
ProxySettings ReadProxySettings(const std::filesystem::path& dir);

// The proxy for a call with URL scheme `scheme` ("http" or "https") in the
// form libcurl takes ("http://host:port"); empty when none is named.
std::string ProxyPerSchema(std::string_view proxyServer, std::string_view scheme);

// The bypass list as libcurl's no-proxy list (comma-separated) for a call to
// `host`: separators become commas; "<local>" and wildcard entries, which
// libcurl has no form for, become `host` itself when they match it and are
// left out otherwise; plain entries are passed on (libcurl also lets them
// cover their subdomains).
std::string NoProxyPerHost(std::string_view proxyByPass, std::string_view host);

}  // namespace corvano
