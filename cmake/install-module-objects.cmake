# Run by cmake --install: copies the OCI library's module objects named in
# DVCI_OBJECT_LIST (one object file a line) to lib/dvci/<module>.o, all but
# the list and hash-map modules.
file(STRINGS "${DVCI_OBJECT_LIST}" objects)
foreach(o IN LISTS objects)
  get_filename_component(name "${o}" NAME)
  string(REGEX REPLACE "\\.cpp\\.o$" ".o" name "${name}")
  if(name MATCHES "^(list|hashmap)\\.o$")
    continue()
  endif()
  file(INSTALL "${o}" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/dvci" RENAME "${name}")
endforeach()
