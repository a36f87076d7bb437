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

# The files of a test folder that use Qt's test library (QTest, QSignalSpy), directly or through
# a header of the tests that does.
function(zk_qtest_users out dir)
  set(pattern "QTest|QSignalSpy")
  file(GLOB_RECURSE headers ${dir}/*.h ${PROJECT_SOURCE_DIR}/tests/*.h)
  foreach(header IN LISTS headers)
    file(STRINGS ${header} hits REGEX "${pattern}")
    if(hits)
      get_filename_component(header_name ${header} NAME)
      string(REPLACE "." "\\." header_name ${header_name})
      string(APPEND pattern "|#include \"${header_name}\"")
    endif()
  endforeach()
  set(users)
  file(GLOB_RECURSE srcs ${dir}/*.cpp)
  foreach(src IN LISTS srcs)
    file(STRINGS ${src} hits REGEX "${pattern}")
    if(hits)
      list(APPEND users ${src})
    endif()
  endforeach()
  # A file that starts or stops using it moves at the next build.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${headers} ${srcs})
  set(${out} ${users} PARENT_SCOPE)
endfunction()

# One test binary per area; every test file of the folder is part of it.
function(zk_area_tests name dir)
  cmake_parse_arguments(ARG "WIDGETS" "" "LINK" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  if(NOT srcs)
    return()
  endif()
  # Qt's test library brings definitions that hold absolute paths of the checkout; only the files
  # that use it are compiled with them, so that the others hit ccache in direct mode from any checkout.
  zk_qtest_users(qtest_srcs ${dir})
  if(qtest_srcs)
    list(REMOVE_ITEM srcs ${qtest_srcs})
  endif()
  add_executable(${name} ${srcs} ${PROJECT_SOURCE_DIR}/tests/TestMain.cpp)
  set(targets ${name})
  if(qtest_srcs)
    add_library(${name}_qtest OBJECT ${qtest_srcs})
    target_link_libraries(${name}_qtest PRIVATE Qt6::Test)
    target_link_libraries(${name} PRIVATE ${name}_qtest)
    list(APPEND targets ${name}_qtest)
  endif()
  foreach(target IN LISTS targets)
    target_include_directories(${target} PRIVATE ${dir} ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/fakes)
    if(ARG_WIDGETS)
      target_compile_definitions(${target} PRIVATE ZK_TEST_WIDGETS)
      target_link_libraries(${target} PRIVATE Qt6::Widgets)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LINK} GTest::gtest GTest::gmock)
  endforeach()
  # The fixtures folder is given at run time, so no source path is compiled in and ccache
  # hits across checkouts; a test binary run by hand finds it through the file beside it.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT_MODIFICATION
      "QT_QPA_PLATFORM=set:offscreen;ZK_FIXTURES_DIR=set:${PROJECT_SOURCE_DIR}/tests/fixtures")
endfunction()
