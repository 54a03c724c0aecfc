# `make npm-pack`: cmake -DLNP_NPM_SETTINGS=<build>/packaging/npm-pack-settings.cmake
# -DLNP_NPM_OUTPUT=<folder> -P NpmPack.cmake writes <folder>/localnotificationproxy-<version>.tgz,
# the Node package with the built addon, the component and its runtime in native/, where the
# package finds them beside the addon. The package is staged in <folder>/npm-package and packed
# by npm, so that the tarball is exactly what npm makes of the package's "files".
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/NodePackage.cmake")
include("${LNP_NPM_SETTINGS}")
if(NOT LNP_NPM_OUTPUT)
  message(FATAL_ERROR "LNP_NPM_OUTPUT names no folder for the tarball")
endif()
if(NOT LNP_NPM)
  message(FATAL_ERROR "npm is needed to pack the Node package (Debian: apt-get install npm); reconfigure once it is installed")
endif()

set(stage "${LNP_NPM_OUTPUT}/npm-package")
file(REMOVE_RECURSE "${stage}")
list(TRANSFORM LNP_NODE_PACKAGE_FILES PREPEND "${LNP_NODE_SOURCE_DIR}/" OUTPUT_VARIABLE files)
list(TRANSFORM LNP_NODE_PACKAGE_FOLDERS PREPEND "${LNP_NODE_SOURCE_DIR}/" OUTPUT_VARIABLE folders)
file(COPY ${files} ${folders} DESTINATION "${stage}")
file(COPY "${LNP_NODE_ADDON}" ${LNP_NODE_COMPONENT_FILES} DESTINATION "${stage}/native" FILE_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The debug information stays in the build tree; the libraries keep their RUNPATH ($ORIGIN).
if(LNP_STRIP)
  file(GLOB libraries "${stage}/native/*")
  execute_process(COMMAND "${LNP_STRIP}" --strip-unneeded ${libraries} COMMAND_ERROR_IS_FATAL ANY)
endif()
lnp_node_package_json(json "${LNP_NODE_SOURCE_DIR}/package.json" "${LNP_VERSION}" "${LNP_NODE_CPU}")
file(WRITE "${stage}/package.json" "${json}")

file(MAKE_DIRECTORY "${LNP_NPM_OUTPUT}")
set(tarball "${LNP_NPM_OUTPUT}/localnotificationproxy-${LNP_VERSION}.tgz")
file(REMOVE "${tarball}")
execute_process(COMMAND "${LNP_NPM}" pack "${stage}" --ignore-scripts --no-fund --no-audit --loglevel=error
                WORKING_DIRECTORY "${LNP_NPM_OUTPUT}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS "${tarball}")
  message(FATAL_ERROR "npm pack did not write ${tarball}")
endif()
message(STATUS "Packed: ${tarball}")
