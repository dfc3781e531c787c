# Writes a linker version script from an export list: one symbol a line,
# '#' starts a comment.  Every listed name is global under VERSION (an
# empty VERSION leaves the names unversioned), the rest is local.
function(dvci_version_script LIST_FILE VERSION OUT_FILE)
  file(STRINGS "${LIST_FILE}" lines)
  string(STRIP "${VERSION} {" head)
  set(body "${head}\n  global:\n")
  foreach(l IN LISTS lines)
    string(REGEX REPLACE "#.*" "" l "${l}")
    string(STRIP "${l}" l)
    if(l)
      string(APPEND body "    ${l};\n")
    endif()
  endforeach()
  string(APPEND body "  local:\n    *;\n};\n")
  file(WRITE "${OUT_FILE}.tmp" "${body}")
  configure_file("${OUT_FILE}.tmp" "${OUT_FILE}" COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${LIST_FILE}")
endfunction()

# Warnings for our own targets.
function(dvci_warnings TARGET)
  target_compile_options(${TARGET} PRIVATE ${DVCI_WARN})
endfunction()
