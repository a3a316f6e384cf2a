# quarvel_add_library(<name> [DEPS ...] [PRIVATE_DEPS ...]): the static library quarvel_<name>
# from every .cpp in src/<name>; headers are included as "<name>/<file>.h".
function(quarvel_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER srcs EXCLUDE REGEX ".*/main\\.cpp$")
  if(NOT srcs)
    return()  # a library that has no sources yet
  endif()
  add_library(quarvel_${name} STATIC ${srcs})
  target_include_directories(quarvel_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(quarvel_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# quarvel_add_tests(<name> [DEPS ...]): one GoogleTest program per tests/<name>/*_test.cpp,
# registered with CTest. They get QUARVEL_FIXTURES_DIR, QUARVEL_SOURCE_DIR and, for the cli
# tests, QUARVEL_BINARY (the path of the built program).
function(quarvel_add_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT TARGET quarvel_${name})
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  foreach(src IN LISTS tests)
    get_filename_component(stem "${src}" NAME_WE)
    set(target test_${name}_${stem})
    add_executable(${target} "${src}")
    target_link_libraries(${target} PRIVATE quarvel_${name} ${ARG_DEPS} GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
      QUARVEL_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
      QUARVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    if(TARGET quarvel AND name STREQUAL "cli")
      # End-to-end tests spawn the built program.
      target_compile_definitions(${target} PRIVATE QUARVEL_BINARY="$<TARGET_FILE:quarvel>")
      add_dependencies(${target} quarvel)
    endif()
    quarvel_dependency_lock_beside(${target})
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

# quarvel_dependency_lock_beside(<target>): a copy of the dependency lock file beside the program
# <target>, kept up to date by the build. Every program that builds packages reads the lock from
# beside itself (or from the installation's share/quarvel), never from the source tree.
function(quarvel_dependency_lock_beside target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  # One copy per folder, however many programs it holds.
  string(MAKE_C_IDENTIFIER "${dir}" id)
  set(copy_target quarvel_dependency_lock_${id})
  if(NOT TARGET ${copy_target})
    set(copy "${dir}/${QUARVEL_DEPENDENCY_LOCK_NAME}")
    add_custom_command(
      OUTPUT "${copy}"
      COMMAND ${CMAKE_COMMAND} -E copy "${QUARVEL_DEPENDENCY_LOCK}" "${copy}"
      DEPENDS "${QUARVEL_DEPENDENCY_LOCK}"
      VERBATIM)
    add_custom_target(${copy_target} DEPENDS "${copy}")
  endif()
  add_dependencies(${target} ${copy_target})
endfunction()

# quarvel_embed_file(<target> <symbol> <file>): compiles the bytes of <file> into <target> as
# quarvel::embedded::<symbol> (an array with a trailing NUL not counted in <symbol>_size).
function(quarvel_embed_file target symbol file)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P "${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake"
    DEPENDS "${file}" "${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
