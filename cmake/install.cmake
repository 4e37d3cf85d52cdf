# Installation (cmake --install) and the Debian packages (cpack -G DEB, see
# scripts/package). Two components, one package each:
#   ui                 vorn_assistance_ui, its systemd unit and settings file, the
#                      socket folder (tmpfiles.d), the nginx snippet, the operator
#                      documentation and the licence texts -> vorn-assistance-ui
#   reference_backend  vorn_assistance_server, its unit and settings file
#                      -> vorn-assistance-server (depends on vorn-assistance-ui,
#                      which makes the shared socket folder and its group)
# Paths inside the units follow the prefix configured here: packages are built
# with -DCMAKE_INSTALL_PREFIX=/usr, which puts the settings files in /etc.
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME ui)
# cpack and "make install" install what is built and do not first build every
# test and benchmark; scripts/package builds the two programs.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(VORN_PACKAGING_SOURCE ${PROJECT_SOURCE_DIR}/packaging)
set(VORN_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
set(VORN_UI_PACKAGE vorn-assistance-ui)
set(VORN_SERVER_PACKAGE vorn-assistance-server)
# systemd reads units and tmpfiles.d under <prefix>/lib, not the multiarch libdir.
set(VORN_SYSTEMD_UNIT_DIR lib/systemd/system)
set(VORN_TMPFILES_DIR lib/tmpfiles.d)
set(VORN_UI_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VORN_UI_PACKAGE})
set(VORN_PACKAGE_CONTACT "Vorn Collab maintainers <maintainers@vorn-collab.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")

# Per package: the unit (with this prefix's paths), the settings file, and the
# maintainer scripts made from the shared templates.
function(vorn_install_service package component)
  set(BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
  set(SYSCONFDIR ${CMAKE_INSTALL_FULL_SYSCONFDIR})
  set(DOCDIR ${CMAKE_INSTALL_PREFIX}/${VORN_UI_DOC_DIR})
  configure_file(${VORN_PACKAGING_SOURCE}/systemd/${package}.service.in
                 ${VORN_PACKAGING_OUT}/${package}.service @ONLY)
  install(FILES ${VORN_PACKAGING_OUT}/${package}.service DESTINATION ${VORN_SYSTEMD_UNIT_DIR} COMPONENT ${component})
  install(FILES ${VORN_PACKAGING_SOURCE}/default/${package}
          DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default COMPONENT ${component})

  set(PACKAGE ${package})
  file(READ ${VORN_PACKAGING_SOURCE}/debian/${package}.configure CONFIGURE)
  file(READ ${VORN_PACKAGING_SOURCE}/debian/${package}.purge PURGE)
  file(READ ${VORN_PACKAGING_SOURCE}/debian/${package}.started STARTED)
  string(STRIP "${CONFIGURE}" CONFIGURE)
  string(STRIP "${STARTED}" STARTED)
  set(STARTED "    ${STARTED}")
  string(STRIP "${PURGE}" PURGE)
  set(CONFIGURE "    ${CONFIGURE}")
  set(PURGE "    ${PURGE}")
  set(control ${VORN_PACKAGING_OUT}/debian/${package})
  foreach(script postinst prerm postrm)
    configure_file(${VORN_PACKAGING_SOURCE}/debian/${script}.in ${control}/${script} @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  file(WRITE ${control}/conffiles "${CMAKE_INSTALL_FULL_SYSCONFDIR}/default/${package}\n")
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA
      ${control}/postinst ${control}/prerm ${control}/postrm ${control}/conffiles PARENT_SCOPE)
endfunction()

# The web front.
install(TARGETS vorn_assistance_ui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ui)
# The unit's file is also the template of vorn-ui@.service, which runs
# instance N on ui-N.sock beside the others (several instances behind the
# router: docs/operating.md, "Running several instances").
set(UNIT_SOCKET ui.sock)
set(UNIT_NAME vorn-assistance-ui)
set(UNIT_NOTE "")
set(UNIT_INSTANCE "")
set(UNIT_INSTANCE_SETTINGS "")
set(STOP_INSTANCES "    systemctl stop 'vorn-ui@*.service' >/dev/null 2>&1 || true\n")
vorn_install_service(${VORN_UI_PACKAGE} ui)
set(STOP_INSTANCES "")
set(UNIT_SOCKET "ui-%i.sock (instance %i)")
set(UNIT_NAME "vorn-ui@N")
set(UNIT_NOTE "
# Instance N: systemctl enable --now vorn-ui@1 vorn-ui@2; upgrade them one at a
# time (systemctl restart vorn-ui@1, wait until it is active, then the next).
# VORN_UI_SOCKET_NAME belongs here, not in the shared settings file.")
set(UNIT_INSTANCE " instance %i")
set(UNIT_INSTANCE_SETTINGS "Environment=VORN_UI_SOCKET_NAME=ui-%i.sock
# Per instance, after the shared file: /etc/default/vorn-ui-N.
EnvironmentFile=-${CMAKE_INSTALL_FULL_SYSCONFDIR}/default/vorn-ui-%i")
set(BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
set(SYSCONFDIR ${CMAKE_INSTALL_FULL_SYSCONFDIR})
set(DOCDIR ${CMAKE_INSTALL_PREFIX}/${VORN_UI_DOC_DIR})
configure_file(${VORN_PACKAGING_SOURCE}/systemd/${VORN_UI_PACKAGE}.service.in
               ${VORN_PACKAGING_OUT}/vorn-ui@.service @ONLY)
install(FILES ${VORN_PACKAGING_OUT}/vorn-ui@.service DESTINATION ${VORN_SYSTEMD_UNIT_DIR} COMPONENT ui)
install(FILES ${VORN_PACKAGING_SOURCE}/systemd/vorn-assistance.tmpfiles
        DESTINATION ${VORN_TMPFILES_DIR} RENAME vorn-assistance.conf COMPONENT ui)
install(FILES ${VORN_PACKAGING_SOURCE}/nginx/vorn-assistance-http.conf
              ${VORN_PACKAGING_SOURCE}/nginx/vorn-assistance-locations.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/${VORN_UI_PACKAGE}/nginx COMPONENT ui)
install(FILES ${PROJECT_SOURCE_DIR}/docs/operating.md ${VORN_PACKAGING_SOURCE}/copyright
        DESTINATION ${VORN_UI_DOC_DIR} COMPONENT ui)
# Licence texts of the web libraries built into the binary (collected by cmake/assets.cmake),
# and of CLI11, whose code is compiled in.
install(DIRECTORY ${PROJECT_BINARY_DIR}/licenses/ DESTINATION ${VORN_UI_DOC_DIR}/licenses COMPONENT ui)
find_file(VORN_CLI11_COPYRIGHT copyright PATHS /usr/share/doc/libcli11-dev NO_DEFAULT_PATH)
if(VORN_CLI11_COPYRIGHT)
  install(FILES ${VORN_CLI11_COPYRIGHT} DESTINATION ${VORN_UI_DOC_DIR}/licenses RENAME cli11.txt COMPONENT ui)
endif()

# The reference backend.
if(TARGET vorn_assistance_server)
  install(TARGETS vorn_assistance_server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT reference_backend)
  vorn_install_service(${VORN_SERVER_PACKAGE} reference_backend)
  install(FILES ${VORN_PACKAGING_SOURCE}/copyright
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VORN_SERVER_PACKAGE} COMPONENT reference_backend)
endif()

# Debian packages.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn-assistance)
set(CPACK_PACKAGE_VENDOR "Vorn Collab")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VORN_PACKAGE_CONTACT})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ui)
if(TARGET vorn_assistance_server)
  list(APPEND CPACK_COMPONENTS_ALL reference_backend)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies on the shared libraries come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_UI_PACKAGE_NAME ${VORN_UI_PACKAGE})
set(CPACK_DEBIAN_UI_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_UI_PACKAGE_SUGGESTS "nginx, coturn")
# Huddles carry sound through Janus; without it they have participants only.
set(CPACK_DEBIAN_UI_PACKAGE_RECOMMENDS "janus")
# Description: the summary line, then the text (CPack indents it for the control file).
set(CPACK_COMPONENT_UI_DESCRIPTION "Vorn Collab web front (vorn_assistance_ui)
The web front of the Vorn Collab team chat and collaboration service: chat
page, message editor and admin dashboard, JSON-RPC and attachment relay to the
backend, and live events over WebSockets, served on a Unix socket behind the
operator's router. Ships a systemd unit and an nginx snippet.")

set(CPACK_DEBIAN_REFERENCE_BACKEND_PACKAGE_NAME ${VORN_SERVER_PACKAGE})
set(CPACK_DEBIAN_REFERENCE_BACKEND_PACKAGE_DEPENDS "adduser, ${VORN_UI_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_REFERENCE_BACKEND_DESCRIPTION "Vorn Collab reference backend (vorn_assistance_server)
A stand-in for the real Vorn Collab backend, storing in SQLite: JSON-RPC on
rpc.sock and live events on events.sock, for development, tests and
demonstrations. Ships a systemd unit.")

include(CPack)
