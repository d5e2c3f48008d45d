# Each src/ folder is one static, position-independent library whose sources
# are the folder's *.c/*.cpp files. A folder may add generated sources or
# extra settings in a module.cmake of its own, included after the library
# exists (the target name is in VORN_MODULE_TARGET).

set(VORN_INCLUDE_DIRS ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
set_property(GLOBAL PROPERTY VORN_MODULES "")

# vorn_add_module(target dir [FILES pattern...] [EXCLUDE pattern...]
#                 [DEPENDS module...] [SYSTEM library...]):
# FILES makes a library of only the folder's files matching the patterns
# (the folder's module.cmake belongs to its main library); EXCLUDE leaves
# the matching files to such a library. DEPENDS names the driver modules whose symbols this one may use (the
# layering check after the driver's link fails the build on any other);
# SYSTEM the outside libraries it may use: drm (libdrm and libdrm_intel)
# and expat. Every module has pthreads, libdl and libm.
function(vorn_add_module name dir)
  cmake_parse_arguments(ARG "" "" "FILES;EXCLUDE;DEPENDS;SYSTEM" ${ARGN})
  set_property(GLOBAL PROPERTY VORN_MODULE_DEPENDS_${name} "${ARG_DEPENDS}")
  if(ARG_FILES)
    list(TRANSFORM ARG_FILES PREPEND ${dir}/)
    file(GLOB sources CONFIGURE_DEPENDS ${ARG_FILES})
    set(module_cmake "")
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.c ${dir}/*.cpp)
    set(module_cmake ${dir}/module.cmake)
  endif()
  if(ARG_EXCLUDE)
    list(TRANSFORM ARG_EXCLUDE PREPEND ${dir}/)
    file(GLOB excluded CONFIGURE_DEPENDS ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${excluded})
  endif()
  if(NOT sources AND NOT EXISTS "${module_cmake}")
    return()  # nothing built here yet
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${VORN_INCLUDE_DIRS})
  target_compile_options(${name} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  target_link_libraries(${name} PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)
  foreach(lib ${ARG_SYSTEM})
    if(lib STREQUAL "drm")
      target_link_libraries(${name} PUBLIC PkgConfig::LIBDRM)
    elseif(lib STREQUAL "expat")
      target_link_libraries(${name} PUBLIC EXPAT::EXPAT)
    else()
      message(FATAL_ERROR "${name}: unknown outside library ${lib}")
    endif()
  endforeach()
  set(VORN_MODULE_TARGET ${name})
  set(VORN_MODULE_DIR ${dir})
  if(module_cmake AND EXISTS ${module_cmake})
    include(${module_cmake})
  endif()
  set_property(GLOBAL APPEND PROPERTY VORN_MODULES ${name})
endfunction()

# The declared module graph, one "module: dependencies" line per built
# module, for tools/layering_check.py.
function(vorn_write_module_graph path)
  get_property(mods GLOBAL PROPERTY VORN_MODULES)
  set(text "")
  foreach(m ${mods})
    get_property(deps GLOBAL PROPERTY VORN_MODULE_DEPENDS_${m})
    string(REPLACE ";" " " deps "${deps}")
    string(APPEND text "${m}: ${deps}\n")
  endforeach()
  file(WRITE ${path} "${text}")
endfunction()

# All driver modules as one link item; the modules call each other freely,
# so the linker rescans the group until every reference is resolved.
function(vorn_link_driver_modules target)
  get_property(mods GLOBAL PROPERTY VORN_MODULES)
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${mods}>")
endfunction()

# One test executable per tests/ folder, from the folder's *.cpp files.
# Tests link every driver module, the dispatch-layer stand-in and the
# simulated kernel device; the folders in VORN_LOADER_ONLY_TEST_FOLDERS
# (the end-to-end tests) see the driver only as the shared object the
# loader opens, and link the platform stand-ins and the batch decoder.
function(vorn_add_test_folder dir)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" name "test_${rel}")
  if(EXISTS ${dir}/library.cmake)
    # A test library's folder: only its *_test.cpp files are tests.
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${VORN_INCLUDE_DIRS} ${PROJECT_SOURCE_DIR}/platform/include ${PROJECT_SOURCE_DIR}/tests)
  if(rel IN_LIST VORN_LOADER_ONLY_TEST_FOLDERS)
    target_link_libraries(${name} PRIVATE vorn_intel_decode)
  else()
    # Test libraries first, so the driver modules resolve what they use.
    get_property(test_libs GLOBAL PROPERTY VORN_TEST_LIBRARIES)
    target_link_libraries(${name} PRIVATE ${test_libs})
    vorn_link_driver_modules(${name})
  endif()
  # The comparison of the paths' pixels, for the tests that draw on both
  # (the end-to-end fixture's, which the loaded-driver tests share).
  target_link_libraries(${name} PRIVATE vorn_path_compare vorn_platform_test_libs vorn_batch_problem_check
                        GTest::gtest GTest::gtest_main GTest::gmock)
  if(EXISTS ${dir}/tests.cmake)
    set(VORN_TEST_TARGET ${name})
    include(${dir}/tests.cmake)
  endif()
  # The environment goes in front of the command: a list-valued ENVIRONMENT
  # property loses every entry after its first on the way through test
  # discovery.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "/usr/bin/env;VORN_BUILD_DIR=${PROJECT_BINARY_DIR};VORN_SOURCE_DIR=${PROJECT_SOURCE_DIR};${VORN_TEST_DXTN_ENV}")
  gtest_discover_tests(${name} WORKING_DIRECTORY ${dir} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
endfunction()
