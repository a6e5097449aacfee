# The Debian package: "make package" (cpack -G DEB in the build directory).
#
# Layout: the services read everything beside their executable, so the whole
# installation lives in /opt/corvano: VrexWsService, Lunvek, vrexctl, the
# example configuration, and at run time the ini files, the database, the
# logs and the VPN bridge. vrexctl is also linked into /usr/bin, the systemd
# units go to /lib/systemd/system and the bridge ABI header to
# /usr/include/corvano. The bridge simulator is installed but not selected:
# it lies in /opt/corvano/bridges under a name the services never load.
# /etc/corvano holds the configuration both units read (environment, a
# configuration file, and the installation settings the administrator writes).
# The maintainer scripts follow debhelper's systemd snippets: nothing is
# enabled or started by an installation, an upgrade restarts the running
# services only, a removal stops and disables them, a purge deletes the
# configuration but never the database. Without systemd they stop and
# restart the processes running the installed programs instead. The
# postinst creates the system user corvano the units run the services as and
# hands it the data (the programs stay root's).
set(CORVANO_INSTALL_DIR "opt/corvano")

install(TARGETS VrexWsService Lunvek vrexctl RUNTIME DESTINATION ${CORVANO_INSTALL_DIR} COMPONENT services)
install(FILES $<TARGET_FILE:vpnbridge_sim> DESTINATION ${CORVANO_INSTALL_DIR}/bridges
        RENAME vpnbridge-sim.so COMPONENT bridge_sim)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/config/VrexWsService.ini.example
              ${CMAKE_SOURCE_DIR}/packaging/config/ProxySettings.xml.example
              ${CMAKE_SOURCE_DIR}/packaging/config/settings.ini.example
              ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CORVANO_INSTALL_DIR} COMPONENT services)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CORVANO_INSTALL_DIR}/examples
        COMPONENT services FILES_MATCHING PATTERN "*.xml")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/systemd/ServiceVrexWs.service
              ${CMAKE_SOURCE_DIR}/packaging/systemd/ServiceLunvek.service
        DESTINATION lib/systemd/system COMPONENT services)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/config/environment DESTINATION etc/corvano COMPONENT services)
# The units' drop-in for a bridge that makes the tunnel itself; the postinst
# installs it for both units when the site uses such a bridge.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/systemd/openconnect-tunnel.conf DESTINATION usr/share/corvano/systemd
        COMPONENT services)
install(FILES ${CMAKE_SOURCE_DIR}/common/vpn_bridge.h DESTINATION usr/include/corvano COMPONENT development)
# Prometheus alert rules for both services (README A11).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/prometheus/corvano-alerts.yml DESTINATION usr/share/corvano/prometheus COMPONENT services)
# The client library for programs of any user on this machine, outside the
# data directory (which only root and the service user may enter):
# libcorvano_client.so.1 in /usr/lib/corvano, its C header beside the
# bridge's, and the Python package corvano_client (which looks for the
# library in /usr/lib/corvano too).
install(TARGETS corvano_client LIBRARY DESTINATION usr/lib/corvano NAMELINK_SKIP COMPONENT services)
install(FILES ${CMAKE_SOURCE_DIR}/client/include/corvano_client.h DESTINATION usr/include/corvano COMPONENT development)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/client/python/corvano_client DESTINATION usr/lib/python3/dist-packages
        COMPONENT services FILES_MATCHING PATTERN "*.py" PATTERN "py.typed")
# The same package as a wheel with the library inside, for a virtual
# environment, where every user can read it (not in the data directory):
# pip install /usr/lib/corvano/python/corvano_client-*.whl (offline).
install(DIRECTORY ${CMAKE_BINARY_DIR}/client-wheel/ DESTINATION usr/lib/corvano/python COMPONENT services
        FILES_MATCHING PATTERN "*.whl")
# /usr/bin/vrexctl -> /opt/corvano/vrexctl
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK /${CORVANO_INSTALL_DIR}/vrexctl ${CMAKE_BINARY_DIR}/packaging/vrexctl SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/vrexctl DESTINATION usr/bin COMPONENT services)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "corvano")
set(CPACK_PACKAGE_VENDOR "Corvano Informatica")
set(CPACK_PACKAGE_CONTACT "Corvano Informatica <assistenza@corvano.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Registry-query gateway (VrexWsService) and VPN service (Lunvek)")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "VrexWsService queues the vehicle, person, company, licence, insurance and foreign-vehicle\n"
    "searches of desktop traffic-fine programs and runs them against the national registry's\n"
    "SOAP services over a VPN; Lunvek lets client programs bring the VPN up and down.\n"
    "Installed in /opt/corvano; the systemd units ServiceVrexWs and ServiceLunvek are not enabled.\n"
    "An upgrade restarts the services that were running; a removal stops them.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
# Only the components above: install rules of other folders (tools being
# developed, test helpers) stay out of the package.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL services bridge_sim development)
# The libraries the programs link, and the Firebird engine the embedded
# database ("richieste.fdb" opened without a server) runs in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "adduser, libc6, libstdc++6, libgcc-s1, libfbclient2, firebird3.0-server-core, libpugixml1v5, libcurl4, libssl3, libuuid1, libexpat1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm ${CMAKE_SOURCE_DIR}/packaging/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firebird3.0-server, openconnect")
include(CPack)
