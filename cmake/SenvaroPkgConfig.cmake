# Writes the pkg-config file for the install folders in CMAKE_INSTALL_LIBDIR
# and CMAKE_INSTALL_INCLUDEDIR (GNUInstallDirs). Also runs as a script
# (cmake -DOUTPUT=... -DPROJECT_VERSION=... -DCMAKE_INSTALL_... -P), which is
# how the tests try layouts the build was not configured for.
#
# Relative folders hang off a prefix found from where the file itself lies,
# however many levels the library folder has (Debian's lib/<triplet> has
# two): an install under another --prefix or into a DESTDIR then names the
# files where they are. Absolute folders are taken as they are.
function(senvaro_write_pkg_config output)
  set(template ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/SenvaroAPI.pc.in)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  else()
    file(RELATIVE_PATH up "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(PC_PREFIX "\${pcfiledir}/${up}")
  endif()
  foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
      set(PC_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
      set(PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
  endforeach()
  configure_file(${template} ${output} @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  senvaro_write_pkg_config(${OUTPUT})
endif()
