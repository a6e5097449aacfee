// The registry namespaces: defaults, override by key and from an ini file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "gateway/contracts/registry_namespaces.h"

namespace corvano::contracts {
namespace {

TEST(RegistryNamespaces, DefaultsKeepTheRegistryPaths) {
    RegistryNamespaces ns;
    EXPECT_EQ(ns.Uri(NamespaceId::Infows).substr(ns.infows.size() - 11), "/xsd/INFOWS");
    EXPECT_EQ(ns.Uri(NamespaceId::InfowsCbe).substr(ns.infowsCbe.size() - 14), "/xsd/INFOWSCBE");
    EXPECT_EQ(ns.Uri(NamespaceId::Sicurezza).substr(ns.sicurezza.size() - 14), "/xsd/Sicurezza");
    EXPECT_EQ(ns.Uri(NamespaceId::SecurityWsdl).substr(ns.sicurezzaWsdl.size() - 19), "/xsd/SicurezzaWSDL/");
    EXPECT_EQ(ns.Uri(NamespaceId::None), "");
}

TEST(RegistryNamespaces, OverridesFromAnIniSection) {
    char path[] = "/tmp/contracts_ns_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream ini(path);
        ini << "[VREX]\nINFOWS=ignorato\n[NamespaceRegistro]\nINFOWS=https://registro.test/xsd/INFOWS\n"
               "EUCARIS=http://eucaris.test/services\n";
    }
    RegistryNamespaces ns = LoadRegistryNamespaces(path);
    EXPECT_EQ(ns.infows, "https://registro.test/xsd/INFOWS");
    EXPECT_EQ(ns.eucaris, "http://eucaris.test/services");
    EXPECT_EQ(ns.sicurezza, RegistryNamespaces{}.sicurezza);
    // Lines that cannot be used keep the defaults of their namespaces and never
    // stop the start; the section and key names are read in any letter case.
    {
        std::ofstream ini(path);
        ini << "[VREX]\nnota scritta a mano senza uguale\n[namespaceregistro]\nINFOWSX=http://x\n"
               "Sicurezza=\ninfows=https://registro.test/a\n";
    }
    ns = RegistryNamespaces{};
    EXPECT_NO_THROW(ns = LoadRegistryNamespaces(path));
    EXPECT_EQ(ns.infows, "https://registro.test/a");
    EXPECT_EQ(ns.sicurezza, RegistryNamespaces{}.sicurezza);
    std::remove(path);
    EXPECT_EQ(LoadRegistryNamespaces(path).infows, RegistryNamespaces{}.infows);  // no file: defaults

    RegistryNamespaces installed;
    installed.infowsCbe = "urn:cbe";
    SetRegistryNamespaces(installed);
    EXPECT_EQ(CurrentRegistryNamespaces().infowsCbe, "urn:cbe");
    SetRegistryNamespaces(RegistryNamespaces{});
}

}  // namespace
}  // namespace corvano::contracts
