#pragma once
// registry-sim: answers the thirteen registry SOAP services under any base
// path, over HTTP and HTTPS on 127.0.0.1, from a directory of response files.
//
// A POST whose path ends with a service's port type (with or without a
// trailing "/") is that service's call. The WS-Security user and password of
// the envelope are checked against the accounts (none configured: any user is
// accepted); a wrong one gets a SOAP fault. The answer is, in this order:
// the first matching fault rule (fault_rules.h), else the file
// PORT_TYPE.PLATE.xml, else PORT_TYPE.xml of the responses directory.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fault_rules.h"

namespace httplib {
class Server;
}

namespace corvano::sim {

struct RegistrySimOptions {
    int httpPort = 0;    // 0: any free port; -1: no HTTP
    int httpsPort = -1;  // 0: any free port; -1: no HTTPS
    std::filesystem::path responsesDir;
    std::map<std::string, std::string> accounts;  // user -> password; empty: any user
    std::filesystem::path faultsFile;             // re-read at every request; empty: none
    std::vector<FaultRule> faultRules;            // checked after the file's rules
    std::filesystem::path certDir;                // HTTPS certificate; empty: a temporary folder
    // When set, every request received is written there as it came, one file
    // each, numbered in order of arrival (000001.req, ...): the request line's
    // target, the SOAPAction, an empty line, the body.
    std::filesystem::path recordDir;
};

// What the simulator saw of one call.
struct SeenRequest {
    std::string target;  // request target as received (absolute through a proxy)
    std::string service;
    std::string user;
    std::string password;
    std::string plate;
    std::string contentType;
    std::string soapAction;
    std::string body;
    bool https = false;
};

class RegistrySim {
public:
    explicit RegistrySim(RegistrySimOptions options);
    ~RegistrySim();
    RegistrySim(const RegistrySim&) = delete;
    RegistrySim& operator=(const RegistrySim&) = delete;

    // Binds the ports and starts serving; throws std::runtime_error on failure.
    void Start();
    void Stop();

    int HttpPort() const { return httpPort_; }
    int HttpsPort() const { return httpsPort_; }
    std::filesystem::path CertificateFile() const { return certFile_; }

    // Replaces the rules given at construction (tests).
    void SetFaultRules(std::vector<FaultRule> rules);
    std::vector<SeenRequest> Requests() const;

private:
    struct Reply;
    void Serve(httplib::Server& server, bool https);
    Reply Answer(const SeenRequest& seen, const std::string& body);

    RegistrySimOptions options_;
    std::filesystem::path certFile_;
    std::filesystem::path keyFile_;
    std::filesystem::path tempCertDir_;
    std::unique_ptr<httplib::Server> http_;
    std::unique_ptr<httplib::Server> https_;
    std::vector<std::thread> threads_;
    int httpPort_ = -1;
    int httpsPort_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<unsigned> recorded_{0};
    mutable std::mutex lock_;
    std::vector<SeenRequest> seen_;
};

// The port types of the registry's services and the elements of their
// answers, from the gateway's table of services (service_addresses.h).
const std::map<std::string, std::string>& RegistryServices();

}  // namespace corvano::sim
