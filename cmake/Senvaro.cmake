# One component (an object library) per layout folder. Every component's objects
# go into the one shared library and into `senvaro_internal`, the static archive
# that tests and benchmarks link.
#
#   senvaro_component(NAME Infra SOURCES a.cpp b.cpp LIBS Boost::boost)
function(senvaro_component)
  cmake_parse_arguments(C "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${C_NAME} OBJECT ${C_SOURCES})
  target_include_directories(${C_NAME} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/Development>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>)
  target_compile_definitions(${C_NAME} PRIVATE SENVARO_BUILDING_LIBRARY)
  if(C_LIBS)
    target_link_libraries(${C_NAME} PUBLIC ${C_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY SENVARO_COMPONENTS ${C_NAME})

  # The same objects as a static archive, made only when something links it: a
  # test or benchmark that needs a few units of a folder links `<name>_archive`
  # and the linker takes just the members it needs, so no unit is compiled twice.
  add_library(${C_NAME}_archive STATIC EXCLUDE_FROM_ALL)
  target_link_libraries(${C_NAME}_archive PUBLIC ${C_NAME})
endfunction()

# The usual case: every .cpp of the folder, recursively. A folder without
# sources yet adds no component.
#   senvaro_folder_component(NAME Infra LIBS Boost::boost)
function(senvaro_folder_component)
  cmake_parse_arguments(C "" "NAME" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    senvaro_component(NAME ${C_NAME} SOURCES ${sources} LIBS ${C_LIBS})
  endif()
endfunction()
