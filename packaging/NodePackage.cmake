# The Node package (host/node) as it is installed and packed: the package's own files, the addon
# in native/, and a package.json written from the source one. Used at install time
# (InstallSteps.cmake) and by `make npm-pack` (NpmPack.cmake).

# The files of host/node that belong to the package, relative to it; the addon goes to native/.
set(LNP_NODE_PACKAGE_FILES index.js index.d.ts)
set(LNP_NODE_PACKAGE_FOLDERS examples)

# Sets out to the package.json of the installed or packed package: the source's, without its
# development scripts (the tests are not shipped), with version and, when not empty, the cpu the
# addon was built for. Further arguments: the component as the package finds it when it is not
# beside the addon, relative to the package folder and as an absolute path (see index.js).
function(lnp_node_package_json out source version cpu)
  file(READ "${source}" json)
  string(JSON json SET "${json}" version "\"${version}\"")
  string(JSON scripts ERROR_VARIABLE missing GET "${json}" scripts)
  if(NOT missing)
    string(JSON json REMOVE "${json}" scripts)
  endif()
  if(cpu)
    string(JSON json SET "${json}" cpu "[\"${cpu}\"]")
  endif()
  if(ARGC GREATER 4)
    string(JSON json SET "${json}" lnp "{\"component\": \"${ARGV4}\", \"installedComponent\": \"${ARGV5}\"}")
  endif()
  set(${out} "${json}\n" PARENT_SCOPE)
endfunction()
