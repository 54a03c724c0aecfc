# Steps of the install script that need the prefix chosen at install time (cmake --install
# --prefix chooses it late). Paths are written below DESTDIR when it is set.

include("${CMAKE_CURRENT_LIST_DIR}/NodePackage.cmake")

# Writes a launcher template (@LNP_BINDIR@ replaced by the prefix's bin folder) to
# prefix/destination and records it in the install manifest.
function(lnp_install_launcher template destination)
  get_filename_component(name "${template}" NAME_WLE)
  set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${destination}/${name}")
  message(STATUS "Installing: ${target}")
  configure_file("${template}" "${target}" @ONLY)
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${target}" PARENT_SCOPE)
endfunction()

# Writes prefix/destination: every file installed so far and itself, one path relative to the
# prefix a line, which is what `make uninstall PREFIX=P` removes. Kept in the prefix rather than
# the build folder, so it belongs to that one install and moves with the tree.
function(lnp_install_file_list destination)
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(target "${root}/${destination}")
  set(lines "")
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES ITEMS "${target}")
    file(RELATIVE_PATH relative "${root}" "${file}")
    string(APPEND lines "${relative}\n")
  endforeach()
  message(STATUS "Installing: ${target}")
  file(WRITE "${target}" "${lines}")
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${target}" PARENT_SCOPE)
endfunction()

# Installs the Node package (host/node in source) with its addon (native/lnp_node.node): under the
# prefix /usr at share/nodejs/localnotificationproxy, where Debian ships Node modules and Debian's
# node looks; under any other prefix at lib/node_modules/localnotificationproxy, npm's global
# layout (NODE_PATH=<prefix>/lib/node_modules, npm install <that folder>). Its package.json names
# the component relative to the package folder, so the tree still moves whole, and by the
# absolute path for a copy of the package (npm install --install-links). strip strips the addon
# when the install strips (cmake --install --strip, the Debian package).
function(lnp_install_node_package source addon version cpu componentdir strip)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(destination share/nodejs/localnotificationproxy)
  else()
    set(destination lib/node_modules/localnotificationproxy)
  endif()
  set(package "${CMAKE_INSTALL_PREFIX}/${destination}")
  list(TRANSFORM LNP_NODE_PACKAGE_FILES PREPEND "${source}/" OUTPUT_VARIABLE files)
  list(TRANSFORM LNP_NODE_PACKAGE_FOLDERS PREPEND "${source}/" OUTPUT_VARIABLE folders)
  file(INSTALL ${files} DESTINATION "${package}")
  file(INSTALL ${folders} DESTINATION "${package}")
  file(INSTALL "${addon}" DESTINATION "${package}/native" FILE_PERMISSIONS
       OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  get_filename_component(addon_name "${addon}" NAME)
  if(CMAKE_INSTALL_DO_STRIP AND strip)
    execute_process(COMMAND "${strip}" --strip-unneeded "$ENV{DESTDIR}${package}/native/${addon_name}")
  endif()

  set(component "${CMAKE_INSTALL_PREFIX}/${componentdir}/libLocalNotificationProxy.so")
  file(RELATIVE_PATH relative "${package}" "${component}")
  lnp_node_package_json(json "${source}/package.json" "${version}" "${cpu}" "${relative}" "${component}")
  set(target "$ENV{DESTDIR}${package}/package.json")
  message(STATUS "Installing: ${target}")
  file(WRITE "${target}" "${json}")
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${target}" PARENT_SCOPE)
endfunction()
