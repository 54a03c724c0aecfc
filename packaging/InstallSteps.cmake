# Steps of the install script that need the prefix chosen at install time (cmake --install
# --prefix chooses it late). Paths are written below DESTDIR when it is set.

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
