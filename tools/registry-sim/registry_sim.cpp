#include "registry_sim.h"

#include <httplib.h>
#include <pugixml.hpp>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "common/xml_escaping.h"
#include "gateway/registry/service_addresses.h"
#include "self_signed_cert.h"

namespace corvano::sim {

namespace {

constexpr const char* kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kWsseNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";

// e.g. "wsse:Username" gives "Username"; a name without a prefix is returned whole.
std::string_view LocalName(const char* name) {
    std::string_view n(name);
    const size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// Depth-first in document order, ignoring prefixes: the first element matching any of the names
// wins, so the order of `names` gives no priority; an empty node when nothing matches.
pugi::xml_node FindByLocalName(pugi::xml_node node, std::initializer_list<std::string_view> names) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        for (std::string_view name : names) {
            if (LocalName(child.name()) == name) return child;
        }
        if (pugi::xml_node found = FindByLocalName(child, names)) return found;
    }
    return {};
}

// The namespace URI of an element, from the declaration of its prefix.
std::string NamespaceOf(pugi::xml_node element) {
    const std::string name = element.name();
    const size_t colon = name.find(':');
    // An unprefixed name looks for the default "xmlns" declaration; the search climbs through
    // ancestors and gives an empty string when none declares it or the element is empty.
    const std::string attribute = colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
    for (pugi::xml_node n = element; n; n = n.parent()) {
        if (pugi::xml_attribute a = n.attribute(attribute.c_str())) return a.value();
    }
    return {};
}

std::string Envelope(const std::string& body) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") +
           kSoapEnvelopeNs + "\"><SOAP-ENV:Header/><SOAP-ENV:Body>" + body +
           "</SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
}

// The wsse prefix is declared on faultcode itself only when a namespace is given, so a code such
// as "wsse:FailedAuthentication" resolves; code and text are escaped.
std::string FaultBody(std::string_view code, std::string_view text, std::string_view codeNamespace = {}) {
    std::string faultcode = "<faultcode";
    if (!codeNamespace.empty()) faultcode += " xmlns:wsse=\"" + std::string(codeNamespace) + "\"";
    faultcode += ">" + EscapeXmlText(code) + "</faultcode>";
    return Envelope("<SOAP-ENV:Fault>" + faultcode + "<faultstring xml:lang=\"it\">" + EscapeXmlText(text) +
                    "</faultstring></SOAP-ENV:Fault>");
}

// Reads the whole file in binary; std::nullopt when it cannot be opened, which callers use to fall
// back.
std::optional<std::string> ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Drops the query and trailing slashes, then keeps the last segment:
// "/ws/dettaglioTargaProva/?x=1" gives "dettaglioTargaProva", which is why any base path works.
std::string ServiceOf(std::string path) {
    const size_t query = path.find('?');
    if (query != std::string::npos) path.resize(query);
    while (!path.empty() && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

const std::map<std::string, std::string>& RegistryServices() {
    // Built once from kOperations, mapping each service segment to the element name of its answer;
    // emplace keeps the first row when a segment repeats.
    static const std::map<std::string, std::string> services = [] {
        std::map<std::string, std::string> byPortType;
        for (const RegistryOperation& row : kOperations)
            byPortType.emplace(row.segmento, row.answerElement);
        return byPortType;
    }();
    return services;
}

struct RegistrySim::Reply {
    int status = 200;
    std::string body;
    std::string contentType = "text/xml; charset=utf-8";
    bool reset = false;
    // An answer streamed in pieces: `body` is its head, `tail` its end, and
    // `fill` bytes of filler go between them (endless: until the client stops reading).
    bool streamed = false;
    bool endless = false;
    size_t fill = 0;
    std::string tail;
};

RegistrySim::RegistrySim(RegistrySimOptions options) : options_(std::move(options)) {}

RegistrySim::~RegistrySim() {
    Stop();
    // Only a folder made by Start with mkdtemp is removed; a --cert-dir folder stays.
    if (!tempCertDir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(tempCertDir_, ec);
    }
}

void RegistrySim::Start() {
    if (options_.httpPort >= 0) {
        http_ = std::make_unique<httplib::Server>();
        // The handler is installed before binding, so no request reaches a server without it.
        Serve(*http_, false);
        // Port 0 asks httplib for a free port and keeps the one it returns; a fixed port is kept
        // only when binding succeeds, otherwise -1 makes Start throw.
        httpPort_ = options_.httpPort == 0 ? http_->bind_to_any_port("127.0.0.1")
                                           : (http_->bind_to_port("127.0.0.1", options_.httpPort)
                                                  ? options_.httpPort
                                                  : -1);
        if (httpPort_ < 0)
            throw std::runtime_error("porta HTTP " + std::to_string(options_.httpPort) + " non disponibile");
    }
    if (options_.httpsPort >= 0) {
        std::filesystem::path dir = options_.certDir;
        if (dir.empty()) {
            // mkdtemp replaces the trailing XXXXXX in place and creates the folder; tempCertDir_
            // remembers it for the destructor.
            std::string tmpl = (std::filesystem::temp_directory_path() / "registry-sim-XXXXXX").string();
            if (!mkdtemp(tmpl.data())) throw std::runtime_error("cartella temporanea non creata");
            dir = tempCertDir_ = tmpl;
        }
        std::filesystem::create_directories(dir);
        certFile_ = dir / "registry-sim.crt";
        keyFile_ = dir / "registry-sim.key";
        // A new certificate and key are written at every start and then loaded by the HTTPS
        // server.
        CreateSelfSignedCertificate(certFile_, keyFile_);
        auto server = std::make_unique<httplib::SSLServer>(certFile_.c_str(), keyFile_.c_str());
        if (!server->is_valid()) throw std::runtime_error("server HTTPS non inizializzato");
        https_ = std::move(server);
        Serve(*https_, true);
        httpsPort_ = options_.httpsPort == 0 ? https_->bind_to_any_port("127.0.0.1")
                                             : (https_->bind_to_port("127.0.0.1", options_.httpsPort)
                                                    ? options_.httpsPort
                                                    : -1);
        if (httpsPort_ < 0)
            throw std::runtime_error("porta HTTPS " + std::to_string(options_.httpsPort) + " non disponibile");
    }
    for (httplib::Server* server : {http_.get(), https_.get()}) {
        // Binding is already done, so each thread only runs the accept loop until stop().
        if (server) threads_.emplace_back([server] { server->listen_after_bind(); });
    }
    // A stop() that comes before the accept loop has started would be lost:
    // wait until both loops run.
    for (httplib::Server* server : {http_.get(), https_.get()}) {
        while (server && !server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void RegistrySim::Stop() {
    // Set first so delay loops and streamed answers end promptly; otherwise a join could wait on
    // an endless answer. A second call finds no threads left to join.
    stopping_ = true;
    if (http_) http_->stop();
    if (https_) https_->stop();
    for (std::thread& t : threads_) {
        if (t.joinable()) t.join();
    }
    threads_.clear();
}

void RegistrySim::SetFaultRules(std::vector<FaultRule> rules) {
    std::lock_guard<std::mutex> guard(lock_);
    options_.faultRules = std::move(rules);
}

std::vector<SeenRequest> RegistrySim::Requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    // Returns a copy taken under the lock, so callers can read it while requests keep arriving.
    return seen_;
}

void RegistrySim::Serve(httplib::Server& server, bool https) {
    server.Post(R"(.*)", [this, https](const httplib::Request& req, httplib::Response& res) {
        SeenRequest seen;
        seen.target = req.target;
        seen.service = ServiceOf(req.path);
        seen.contentType = req.get_header_value("Content-Type");
        // "(assente)" tells a missing header apart from an empty one in the record and in
        // SeenRequest.
        seen.soapAction = req.has_header("SOAPAction") ? req.get_header_value("SOAPAction") : "(assente)";
        seen.body = req.body;
        seen.https = https;
        if (!options_.recordDir.empty()) {
            char name[32];
            // recorded_ numbers files in arrival order with six digits, e.g. the third request
            // writes 000003.req.
            std::snprintf(name, sizeof name, "%06u.req", ++recorded_);
            std::ofstream out(options_.recordDir / name, std::ios::binary);
            out << req.target << "\nSOAPAction: " << seen.soapAction << "\n\n" << req.body;
        }
        const Reply reply = Answer(seen, req.body);
        if (reply.reset) {
            // The provider refuses its first call, so the response is abandoned before any body
            // byte is sent.
            res.set_chunked_content_provider("text/xml", [](size_t, httplib::DataSink&) { return false; });
            return;
        }
        if (reply.streamed) {
            res.status = reply.status;
            // The provider is called repeatedly and may be copied, so its progress lives in shared
            // counters.
            auto sent = std::make_shared<size_t>(0);
            auto headSent = std::make_shared<bool>(false);
            res.set_chunked_content_provider(reply.contentType, [this, reply, sent, headSent](size_t, httplib::DataSink& sink) {
                static const std::string kFiller(64 * 1024, 'A');
                if (stopping_) return false;
                // First call: the head of the answer goes out once.
                if (*sent == 0 && !*headSent) {
                    *headSent = true;
                    if (!sink.write(reply.body.data(), reply.body.size())) return false;
                }
                if (reply.endless || *sent < reply.fill) {
                    // Filler goes in chunks of at most 64 KiB: for an endless answer always a full
                    // chunk, otherwise what is left of `fill`, e.g. fill 100000 sends 65536 then
                    // 34464.
                    const size_t n = reply.endless ? kFiller.size() : std::min(kFiller.size(), reply.fill - *sent);
                    if (!sink.write(kFiller.data(), n)) return false;
                    *sent += n;
                    return true;
                }
                // Reached once the filler is used up: the tail closes the elements and done() ends
                // the chunked body; a failed write at any step means the client went away and ends
                // the answer.
                if (!sink.write(reply.tail.data(), reply.tail.size())) return false;
                sink.done();
                return true;
            });
            return;
        }
        res.status = reply.status;
        res.set_content(reply.body, reply.contentType.c_str());
    });
}

RegistrySim::Reply RegistrySim::Answer(const SeenRequest& received, const std::string& body) {
    // A copy, so the facts read from the body can be added before it is recorded.
    SeenRequest seen = received;
    Reply reply;
    const auto services = RegistryServices();
    const auto service = services.find(seen.service);
    // An unknown service is recorded without parsing and answered 404 in plain text, before
    // accounts or fault rules.
    if (service == services.end()) {
        reply.status = 404;
        reply.contentType = "text/plain";
        reply.body = "Servizio sconosciuto: " + seen.service + "\n";
        std::lock_guard<std::mutex> guard(lock_);
        seen_.push_back(seen);
        return reply;
    }

    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(body.data(), body.size());
    pugi::xml_node requestElement;
    if (parsed) {
        const pugi::xml_node envelope = doc.document_element();
        if (pugi::xml_node user = FindByLocalName(envelope, {"Username"})) seen.user = user.text().get();
        if (pugi::xml_node password = FindByLocalName(envelope, {"Password"})) seen.password = password.text().get();
        if (pugi::xml_node bodyElement = FindByLocalName(envelope, {"Body"})) {
            // The first element child of Body is the request itself; its namespace is reused by
            // built answers.
            requestElement = bodyElement.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
            // Whichever of these elements comes first in the body becomes the plate, used by the
            // plate selector and for SERVICE.PLATE.xml.
            if (pugi::xml_node plate = FindByLocalName(bodyElement, {"numeroTarga", "numeroTelaio", "codiceTargaProva",
                                                                     "codiceTarga", "numeroPatente",
                                                                     "VehRegistrationNumberPart1Req", "cognome",
                                                                     "denominazionePersonaGiuridica", "nuovaPassword"}))
                seen.plate = plate.text().get();
        }
    }
    std::vector<FaultRule> rules;
    {
        // Recording and copying the rules happen in one locked step; the copy stays usable after
        // unlocking while SetFaultRules may replace the rules.
        std::lock_guard<std::mutex> guard(lock_);
        seen_.push_back(seen);
        rules = options_.faultRules;
    }
    // An unparsable body is still recorded, then answered with a Client fault carrying pugixml's
    // description.
    if (!parsed) {
        reply.status = 500;
        reply.body = FaultBody("SOAP-ENV:Client", std::string("Richiesta SOAP non valida: ") + parsed.description());
        return reply;
    }
    // Credentials are checked before any fault rule, so a wrong user or password is answered even
    // when a rule, delay included, would match.
    if (!options_.accounts.empty()) {
        const auto account = options_.accounts.find(seen.user);
        if (account == options_.accounts.end() || account->second != seen.password) {
            reply.status = 500;
            reply.body = FaultBody("wsse:FailedAuthentication",
                                   "The security token could not be authenticated or authorized", kWsseNs);
            return reply;
        }
    }
    // The file is read again on every request and its rules go ahead of those from the options; an
    // unreadable file adds nothing, and its bad lines are reported on each request.
    if (!options_.faultsFile.empty()) {
        if (auto text = ReadFile(options_.faultsFile)) {
            std::vector<std::string> problems;
            std::vector<FaultRule> fromFile = ParseFaultRules(*text, problems);
            for (const std::string& problem : problems)
                std::cerr << "registry-sim: " << options_.faultsFile.string() << ", " << problem << std::endl;
            rules.insert(rules.begin(), fromFile.begin(), fromFile.end());
        }
    }

    const RequestFacts facts{seen.service, seen.user, seen.plate};
    const std::string& responseElement = service->second;
    // Rules in order: a matching delay waits and moves on, any other matching action builds the
    // reply and returns.
    for (const FaultRule& rule : rules) {
        if (!Matches(rule, facts)) continue;
        switch (rule.action) {
            case FaultRule::Action::Delay: {
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(rule.delayMs);
                // Sleeps in 20 ms steps so Stop can cut a long delay short.
                while (!stopping_ && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            case FaultRule::Action::ErrorList: {
                // Without a code, SERVICE.errore.xml is sent as is when present; an error list
                // keeps status 200.
                if (rule.code.empty()) {
                    if (auto file = ReadFile(options_.responsesDir / (seen.service + ".errore.xml"))) {
                        reply.body = *file;
                        return reply;
                    }
                }
                const std::string ns = NamespaceOf(requestElement);
                const std::string prefix = "ns2:";
                // Built in the request's namespace under prefix ns2, e.g. code 123 gives
                // errore/codiceErrore 123 with descrizioneErrore inside the service's answer
                // element.
                reply.body = Envelope("<" + prefix + responseElement + " xmlns:ns2=\"" + EscapeXmlText(ns) + "\"><" +
                                      prefix + "errore><" + prefix + "codiceErrore>" + EscapeXmlText(rule.code) + "</" +
                                      prefix + "codiceErrore><" + prefix + "descrizioneErrore>" +
                                      EscapeXmlText(rule.text) + "</" + prefix + "descrizioneErrore></" + prefix +
                                      "errore></" + prefix + responseElement + ">");
                return reply;
            }
            case FaultRule::Action::Fault: {
                reply.status = 500;
                if (rule.code.empty()) {
                    if (auto file = ReadFile(options_.responsesDir / (seen.service + ".fault.xml"))) {
                        reply.body = *file;
                        return reply;
                    }
                }
                // With neither code nor file the fault code is SOAP-ENV:Server.
                reply.body = FaultBody(rule.code.empty() ? "SOAP-ENV:Server" : rule.code, rule.text);
                return reply;
            }
            case FaultRule::Action::Http500:
                reply.status = 500;
                reply.contentType = "text/plain";
                reply.body = "Internal Server Error\n";
                return reply;
            case FaultRule::Action::HttpStatus:
                // ParseFaultRule only lets through three digits in 100-599 for this action.
                reply.status = std::stoi(rule.code);
                reply.contentType = "text/plain";
                reply.body = "HTTP " + rule.code + "\n";
                return reply;
            case FaultRule::Action::Malformed:
                // Stops inside a start tag, with status 200, so the client gets a body that is not
                // well-formed XML.
                reply.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" +
                             std::string(kSoapEnvelopeNs) + "\"><SOAP-ENV:Body><ns2:" + responseElement +
                             "><ns2:errore";
                return reply;
            case FaultRule::Action::Reset:
                reply.reset = true;
                return reply;
            case FaultRule::Action::Endless: {
                // A well-formed answer with one element the contract does not
                // list, filled up to the size asked for (or never ending).
                const std::string ns = NamespaceOf(requestElement);
                reply.streamed = true;
                reply.endless = rule.size == 0;
                reply.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" +
                             std::string(kSoapEnvelopeNs) + "\"><SOAP-ENV:Body><ns2:" + responseElement +
                             " xmlns:ns2=\"" + EscapeXmlText(ns) + "\"><ns2:zavorra>";
                reply.tail = "</ns2:zavorra></ns2:" + responseElement + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
                const size_t frame = reply.body.size() + reply.tail.size();
                // The filler brings the whole answer to about rule.size: size 1048576 with a
                // 300-byte frame gives 1048276 filler bytes; a size at or below the frame gives no
                // filler and an answer larger than asked.
                reply.fill = rule.size > frame ? rule.size - frame : 0;
                return reply;
            }
        }
    }

    std::optional<std::string> file;
    // A plate holding "/" or ".." is not used in a file name, so the answer falls back to
    // SERVICE.xml.
    if (!seen.plate.empty() && seen.plate.find('/') == std::string::npos && seen.plate.find("..") == std::string::npos)
        file = ReadFile(options_.responsesDir / (seen.service + "." + seen.plate + ".xml"));
    if (!file) file = ReadFile(options_.responsesDir / (seen.service + ".xml"));
    // No file for the service: a Server fault names it.
    if (!file) {
        reply.status = 500;
        reply.body = FaultBody("SOAP-ENV:Server", "Nessuna risposta configurata per " + seen.service);
        return reply;
    }
    reply.body = *file;
    // FILE.content-type, when there, is the Content-Type header of the answer
    // (for an answer that names its charset only there).
    const std::filesystem::path chosen = !seen.plate.empty() && std::filesystem::exists(
                                                 options_.responsesDir / (seen.service + "." + seen.plate + ".xml"))
                                             ? options_.responsesDir / (seen.service + "." + seen.plate + ".xml")
                                             : options_.responsesDir / (seen.service + ".xml");
    // chosen repeats the choice of file made above so the .content-type file beside it is found;
    // only its first line becomes the header value.
    if (auto header = ReadFile(chosen.string() + ".content-type")) {
        reply.contentType = header->substr(0, header->find_first_of("\r\n"));
    }
    return reply;
}

}  // namespace corvano::sim
