#pragma once
// The VPN lab of ocserv_lab.sh for one test process: made on first use, taken
// down at exit. Namespace names carry the process id; labs left behind by a
// process that died are taken down before a new one is made.
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace corvano::test {

inline constexpr const char* kLabServer = "10.200.9.1:4443";
inline constexpr const char* kLabHttpsUrl = "https://192.168.199.1:4443/";

// Runs a shell command; its output in `output`; true on exit code 0.
inline bool RunShell(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    const int status = ::pclose(pipe);
    if (output != nullptr) *output = text;
    return status == 0;
}

inline bool HaveProgram(const std::string& name) {
    return RunShell("PATH=$PATH:/usr/sbin:/sbin command -v " + name + " >/dev/null");
}

class OcservLab {
public:
    // The lab of this process, made on the first call; nullptr with `whyNot`
    // set when it cannot be made here, and `machine` true when the reason is
    // the machine's (not root, no tun device) rather than a missing program.
    static OcservLab* Get(std::string& whyNot, bool& machine) {
        static std::unique_ptr<OcservLab> lab;
        static std::string failure;
        static bool machineFailure = false;
        static bool tried = false;
        if (!tried) {
            tried = true;
            lab = Make(failure, machineFailure);  // taken down with the other statics at exit
        }
        whyNot = failure;
        machine = machineFailure;
        return lab.get();
    }

    ~OcservLab() {
        LeaveClientNamespace();
        if (silentFd_ >= 0) ::close(silentFd_);
        RunShell(Script() + " down " + serverNs_ + " " + clientNs_);
        if (homeNs_ >= 0) ::close(homeNs_);
    }

    const std::filesystem::path& WorkDir() const { return work_.path(); }
    std::string Pin() const { return pin_; }
    std::string ServerNamespace() const { return serverNs_; }
    std::string ClientNamespace() const { return clientNs_; }
    std::filesystem::path Certificate() const { return work_ / "server.crt"; }

    // Moves the calling thread into the client namespace, and back. What the
    // thread starts from then on (openconnect, the HTTPS test) lives there.
    bool EnterClientNamespace() { return Enter(clientNs_); }
    void LeaveClientNamespace() {
        if (homeNs_ >= 0) ::setns(homeNs_, CLONE_NEWNET);
    }

    // A port in the server namespace that takes connections and never answers.
    int SilentPort() {
        if (silentFd_ < 0) {
            std::thread([this] {
                if (!Enter(serverNs_)) return;
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_port = htons(8444);
                addr.sin_addr.s_addr = htonl(INADDR_ANY);
                if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 8) == 0)
                    silentFd_ = fd;
                else
                    ::close(fd);
            }).join();
        }
        return silentFd_ >= 0 ? 8444 : -1;
    }

private:
    static std::string Script() { return OCSERV_LAB_SCRIPT; }

    static std::unique_ptr<OcservLab> Make(std::string& whyNot, bool& machine) {
        machine = true;
        if (::geteuid() != 0) {
            whyNot = "needs root to create network namespaces (run this test as root)";
            return nullptr;
        }
        if (::access("/dev/net/tun", R_OK | W_OK) != 0) {
            whyNot = "/dev/net/tun is not available, so openconnect cannot make a tunnel";
            return nullptr;
        }
        machine = false;
        for (const char* program : {"ip", "ocserv", "openconnect", "openssl", "unshare", "ss"}) {
            if (!HaveProgram(program)) {
                whyNot = std::string(program) + " is not installed (scripts/deps.sh installs it)";
                return nullptr;
            }
        }
        TakeDownOrphans();
        std::unique_ptr<OcservLab> lab(new OcservLab);
        const std::string id = std::to_string(::getpid());
        lab->serverNs_ = "vbo-s-" + id;
        lab->clientNs_ = "vbo-c-" + id;
        lab->homeNs_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        std::string output;
        if (!RunShell("timeout 40 " + Script() + " up " + lab->work_.path().string() + " " + lab->serverNs_ +
                          " " + lab->clientNs_,
                      &output)) {
            whyNot = "the VPN lab cannot be made here: " + output;
            return nullptr;
        }
        lab->pin_ = ReadFile(lab->work_ / "pin");
        while (!lab->pin_.empty() && (lab->pin_.back() == '\n' || lab->pin_.back() == '\r')) lab->pin_.pop_back();
        return lab;
    }

    // Labs whose process is gone.
    static void TakeDownOrphans() {
        std::string list;
        if (!RunShell("ip netns list", &list)) return;
        const std::regex name(R"(vbo-([sc])-(\d+))");
        for (auto it = std::sregex_iterator(list.begin(), list.end(), name); it != std::sregex_iterator(); ++it) {
            const int pid = std::stoi((*it)[2]);
            if (pid != ::getpid() && ::kill(pid, 0) != 0) RunShell(Script() + " down " + (*it)[0].str());
        }
    }

    bool Enter(const std::string& ns) const {
        const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        return ok;
    }

    OcservLab() = default;

    TempDir work_;
    std::string serverNs_, clientNs_, pin_;
    int homeNs_ = -1;
    int silentFd_ = -1;
};

}  // namespace corvano::test
