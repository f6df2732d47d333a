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
  senvaro_unity(${C_NAME})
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

# Batched ("unity") compilation: a target's sources are compiled a few at a
# time, each batch one unit including them, so the heavy headers every unit
# parses (Eigen, the records, gtest and gmock) are parsed once per batch. A
# build that edits one file of a large folder over and over may be faster with
# -DSENVARO_UNITY=OFF.
#
# The sources of one folder are spread over the smallest power of two of
# batches that holds at most SENVARO_UNITY_BATCH of them on average, each source
# by a hash of its path. Adding a source therefore never puts two existing
# sources together: the new one joins a batch, or the folder's batches split in
# two. A clash names the new file, as a compile error in
# `<target>_unity/<folder>_<n>.cpp`: "redefinition of ...", "... conflicts
# with a previous declaration" or "... is ambiguous", with the neighbour that
# declared the name first. Sources of a batch share their file scope, so the
# rule for every source: file-scope helpers (anonymous namespace or static)
# get names of their own, not a neighbour's (kFile, row, Raise, ...), also
# where the overloads would differ, since a neighbour's overload could be
# chosen quietly. A `using namespace` at file scope reaches the neighbours
# after it too. A source that cannot follow the rule is compiled alone, marked
# in its folder's CMakeLists.txt:
#   set_source_files_properties(X.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# Sources with compile flags of their own, generated sources and sources using
# the time macros (never cached) are compiled alone too. Removing sources can
# merge batches again. Batches include their sources by paths relative to the
# batch file, so a clone in another folder writes the same batch text and hits
# the same ccache entries.
option(SENVARO_UNITY "Compile components and tests in batches of sources" ON)
set(SENVARO_UNITY_BATCH 8 CACHE STRING "Most sources per batch, on average, when SENVARO_UNITY is on")

#   senvaro_unity(<target>)
# Batches the target's sources once its folder's CMakeLists.txt is read, so
# that source properties set after the target are seen.
function(senvaro_unity target)
  if(SENVARO_UNITY AND SENVARO_UNITY_BATCH GREATER 1)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _senvaro_unity_batches [[${target}]])")
  endif()
endfunction()

function(_senvaro_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(target_dir ${target} SOURCE_DIR)
  set(kept "")
  set(folders "")
  foreach(src IN LISTS sources)
    get_filename_component(path "${src}" ABSOLUTE BASE_DIR "${target_dir}")
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE in_sources)
    cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" NORMALIZE in_build)
    set(alone FALSE)
    if(NOT path MATCHES "\\.cpp$" OR NOT in_sources OR in_build)
      set(alone TRUE)
    endif()
    foreach(prop SKIP_UNITY_BUILD_INCLUSION COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS
                 INCLUDE_DIRECTORIES GENERATED)
      get_source_file_property(value "${src}" ${prop})
      if(value)
        set(alone TRUE)
      endif()
    endforeach()
    if(NOT alone)
      file(STRINGS "${path}" stamps REGEX "__(DATE|TIME|TIMESTAMP)__")
      if(stamps)
        set(alone TRUE)
      endif()
    endif()
    if(alone)
      list(APPEND kept "${src}")
      continue()
    endif()
    cmake_path(GET path PARENT_PATH folder)
    file(RELATIVE_PATH rel_folder "${target_dir}" "${folder}")
    string(MAKE_C_IDENTIFIER "x${rel_folder}" id)
    if(NOT id IN_LIST folders)
      list(APPEND folders ${id})
      set(folder_${id}_sources "")
    endif()
    list(APPEND folder_${id}_sources "${path}")
  endforeach()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
  set(written "")
  foreach(id IN LISTS folders)
    list(LENGTH folder_${id}_sources count)
    set(batches 1)
    set(room ${SENVARO_UNITY_BATCH})
    while(count GREATER room)
      math(EXPR batches "${batches} * 2")
      math(EXPR room "${room} * 2")
    endwhile()
    foreach(b RANGE 0 ${batches})
      set(batch_${b} "")
    endforeach()
    foreach(path IN LISTS folder_${id}_sources)
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${path}")
      string(MD5 hash "${rel}")
      string(SUBSTRING "${hash}" 0 6 hash)
      math(EXPR b "0x${hash} % ${batches}")
      list(APPEND batch_${b} "${path}")
    endforeach()
    string(REGEX REPLACE "^x_*" "" name "${id}")
    if(name STREQUAL "")
      set(name "batch")
    endif()
    math(EXPR last "${batches} - 1")
    foreach(b RANGE 0 ${last})
      list(LENGTH batch_${b} size)
      if(size EQUAL 0)
        continue()
      elseif(size EQUAL 1)
        list(APPEND kept ${batch_${b}})
        continue()
      endif()
      list(SORT batch_${b})
      set(text "// Generated: compiles these sources of ${target} as one unit.\n")
      foreach(member IN LISTS batch_${b})
        file(RELATIVE_PATH rel ${dir} ${member})
        string(APPEND text "#include \"${rel}\"\n")
      endforeach()
      set(file ${dir}/${name}_${b}.cpp)
      # Written only when it changes, so a reconfigure rebuilds nothing.
      file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
      # Types of a source's anonymous namespace are seen as coming from an
      # included file, which draws a warning meant for headers.
      set_source_files_properties(${file} PROPERTIES
        COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
      list(APPEND kept ${file})
      list(APPEND written ${file})
    endforeach()
  endforeach()
  # Batches left from an earlier configure.
  file(GLOB stale ${dir}/*.cpp)
  if(written)
    list(REMOVE_ITEM stale ${written})
  endif()
  if(stale)
    file(REMOVE ${stale})
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()
