# Each area is one static library made of every source below its folders;
# a new module only has to be dropped in place.
function(zk_area_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LINK" ${ARGN})
  set(srcs)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${dir}/*.cpp ${dir}/*.h ${dir}/*.ui ${dir}/*.qrc)
    list(APPEND srcs ${found})
  endforeach()
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// no sources yet\nnamespace {}\n")
    list(APPEND srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  # Headers are included by their path from the area root: "Platform/...", "Controls/...",
  # and for the non-visual code "Foundation/...", "Kernel/..." under Units/.
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/Units)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_compile_definitions(${name} PUBLIC QT_NO_KEYWORDS)
  target_link_libraries(${name} PUBLIC ${ARG_LINK})
endfunction()

# One test binary per area; every test file of the folder is part of it.
function(zk_area_tests name dir)
  cmake_parse_arguments(ARG "WIDGETS" "" "LINK" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs} ${PROJECT_SOURCE_DIR}/tests/TestMain.cpp)
  target_include_directories(${name} PRIVATE ${dir} ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/fakes)
  if(ARG_WIDGETS)
    target_compile_definitions(${name} PRIVATE ZK_TEST_WIDGETS)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gmock Qt6::Test)
  # The fixtures folder is given at run time, so no source path is compiled in and ccache
  # hits across checkouts; a test binary run by hand finds it through the file beside it.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT_MODIFICATION
      "QT_QPA_PLATFORM=set:offscreen;ZK_FIXTURES_DIR=set:${PROJECT_SOURCE_DIR}/tests/fixtures")
endfunction()
