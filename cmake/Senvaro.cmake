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

# Batched ("unity") compilation: a target's sources are compiled a few at a
# time, each batch one unit including them, so the heavy headers every unit
# parses (Eigen, the records, gtest and gmock) are parsed once per batch. The
# batches include their sources by paths relative to the batch file, so a clone
# in another folder produces the same batch text and hits the same ccache
# entries. A source with its own compile flags or definitions, or marked
# SKIP_UNITY_BUILD_INCLUSION, is compiled alone. Off by default until the whole
# suite has run batched on a fresh clone; a build that edits one file of a
# large folder over and over is faster without it.
option(SENVARO_UNITY "Compile components and tests in batches of sources" OFF)
set(SENVARO_UNITY_BATCH 8 CACHE STRING "Sources per batch when SENVARO_UNITY is on")

#   senvaro_unity(<target>)
# Batches the target's sources once its folder's CMakeLists.txt is read, so
# that source properties set after the target are seen.
function(senvaro_unity target)
  if(SENVARO_UNITY AND SENVARO_UNITY_BATCH GREATER 1)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _senvaro_unity_batches [[${target}]])")
  endif()
endfunction()

# Names a source declares at file scope (column 0): functions, variables,
# types, aliases and macros. Two sources declaring the same name never share a
# batch, so helpers in anonymous namespaces with equal names (kPi, row, ...)
# do not collide. The scan errs on the side of separating.
function(_senvaro_unity_names path out)
  file(STRINGS "${path}" lines REGEX
    "__(DATE|TIME|TIMESTAMP)__|^(\\[\\[|#define [A-Za-z_]|using [A-Za-z_][A-Za-z0-9_]* *=|typedef |(struct|class|union|enum|enum class|enum struct) [A-Za-z_]|[A-Za-z_][^;(){}=]*[ *&][A-Za-z_][A-Za-z0-9_]* *(\\(|=|\\[|;|{))")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^\\[\\[[a-z_]+\\]\\] *" "" line "${line}")
    set(name "")
    if(line MATCHES "__(DATE|TIME|TIMESTAMP)__")
      # Never cached: compiled alone, so its batch still is.
      set(${out} "<alone>" PARENT_SCOPE)
      return()
    elseif(line MATCHES "^#define ([A-Za-z_][A-Za-z0-9_]*)")
      set(name ${CMAKE_MATCH_1})
    elseif(line MATCHES "^using ([A-Za-z_][A-Za-z0-9_]*) *= *([^;]*);")
      # An alias may be declared again for the same type: kept with its type.
      set(name "${CMAKE_MATCH_1}")
      string(REGEX REPLACE "[] []" "" type "${CMAKE_MATCH_2}")
      set(name "${name}=${type}")
    elseif(line MATCHES "^typedef .*[ *&]([A-Za-z_][A-Za-z0-9_]*) *;")
      set(name ${CMAKE_MATCH_1})
    elseif(line MATCHES "^(struct|class|union|enum|enum class|enum struct) ([A-Za-z_][A-Za-z0-9_]*)")
      set(name ${CMAKE_MATCH_2})
    elseif(line MATCHES "^using [A-Za-z_:]*::([A-Za-z_][A-Za-z0-9_]*) *;")
      set(name ${CMAKE_MATCH_1})
    elseif(line MATCHES "^(namespace|using|return|else|extern) ")
    elseif(line MATCHES "^[A-Za-z_][^;(){}=]*[ *&]([A-Za-z_][A-Za-z0-9_]*) *[(=[;{]")
      set(name ${CMAKE_MATCH_1})
    endif()
    if(name)
      list(APPEND names ${name})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

function(_senvaro_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  set(kept "")
  set(batched "")
  foreach(src IN LISTS sources)
    get_filename_component(path "${src}" ABSOLUTE)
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
    if(alone)
      list(APPEND kept "${src}")
    else()
      list(APPEND batched "${path}")
    endif()
  endforeach()

  # Sources go, in order, into the first open batch of their own folder that
  # has room and shares no file-scope name with them.
  set(count 0)
  foreach(path IN LISTS batched)
    get_filename_component(folder "${path}" DIRECTORY)
    _senvaro_unity_names("${path}" names)
    if(names STREQUAL "<alone>")
      list(APPEND kept "${path}")
      continue()
    endif()
    set(chosen "")
    foreach(b RANGE 1 ${count})
      if(b EQUAL 0 OR chosen)
        continue()
      endif()
      if(NOT batch_${b}_folder STREQUAL folder)
        continue()
      endif()
      list(LENGTH batch_${b}_members size)
      if(size GREATER_EQUAL SENVARO_UNITY_BATCH)
        continue()
      endif()
      set(clash FALSE)
      foreach(name IN LISTS names)
        string(REGEX REPLACE "=.*" "" bare "${name}")
        if(name IN_LIST batch_${b}_names OR bare IN_LIST batch_${b}_names)
          if(NOT name MATCHES "=" OR NOT name IN_LIST batch_${b}_names)
            set(clash TRUE)
            break()
          endif()
        endif()
      endforeach()
      if(NOT clash)
        set(chosen ${b})
      endif()
    endforeach()
    if(NOT chosen)
      math(EXPR count "${count} + 1")
      set(chosen ${count})
      set(batch_${chosen}_folder "${folder}")
      set(batch_${chosen}_members "")
      set(batch_${chosen}_names "")
    endif()
    list(APPEND batch_${chosen}_members "${path}")
    foreach(name IN LISTS names)
      string(REGEX REPLACE "=.*" "" bare "${name}")
      list(APPEND batch_${chosen}_names "${name}" "${bare}")
    endforeach()
  endforeach()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
  set(index 0)
  foreach(b RANGE 1 ${count})
    if(b EQUAL 0)
      continue()
    endif()
    list(LENGTH batch_${b}_members size)
    if(size EQUAL 1)
      list(APPEND kept ${batch_${b}_members})
      continue()
    endif()
    set(text "// Generated: compiles these sources of ${target} as one unit.\n")
    foreach(member IN LISTS batch_${b}_members)
      file(RELATIVE_PATH rel ${dir} ${member})
      string(APPEND text "#include \"${rel}\"\n")
    endforeach()
    # Written only when it changes, so a reconfigure rebuilds nothing.
    file(CONFIGURE OUTPUT ${dir}/batch_${index}.cpp CONTENT "${text}" @ONLY)
    # Types of a source's anonymous namespace are seen as coming from an
    # included file, which draws a warning meant for headers.
    set_source_files_properties(${dir}/batch_${index}.cpp PROPERTIES
      COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    list(APPEND kept ${dir}/batch_${index}.cpp)
    math(EXPR index "${index} + 1")
  endforeach()
  # Batches left from an earlier configure with more sources.
  file(GLOB stale ${dir}/batch_*.cpp)
  list(REMOVE_ITEM stale ${kept})
  if(stale)
    file(REMOVE ${stale})
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()
