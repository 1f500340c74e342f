# Included when TOLVAR_TEA_STANDIN is on (the libcxx preset), after the targets exist.
# yaml-cpp's C++ symbols exist only for the standard library it was built with (libstdc++).
# A libc++ build still compiles the tea lookup, links tests/libcxx/tea_standin.cpp in its
# place and leaves out the lookup's own tests.
set(tea_source ${CMAKE_SOURCE_DIR}/src/ci_logs_tea.cpp)
get_target_property(core_sources tolvar_core SOURCES)
list(REMOVE_ITEM core_sources ${tea_source})
set_property(TARGET tolvar_core PROPERTY SOURCES
             ${core_sources} ${CMAKE_SOURCE_DIR}/tests/libcxx/tea_standin.cpp)
add_library(tolvar_tea_compile_only OBJECT ${tea_source})
target_include_directories(tolvar_tea_compile_only PRIVATE
  $<TARGET_PROPERTY:tolvar_core,INCLUDE_DIRECTORIES>)
target_link_libraries(tolvar_tea_compile_only PRIVATE tolvar_warnings yaml-cpp)
if(TARGET tolvar_tests)
  get_target_property(test_sources tolvar_tests SOURCES)
  list(REMOVE_ITEM test_sources ${CMAKE_SOURCE_DIR}/tests/ci_logs_tea_test.cpp)
  set_property(TARGET tolvar_tests PROPERTY SOURCES ${test_sources})
endif()
