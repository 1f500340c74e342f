# Code and data that nothing reaches are dropped at link time: each function and each
# datum gets a section of its own, and the linker keeps only the sections reached from
# the entry (GNU ld and lld: --gc-sections; Apple's linker: -dead_strip). The tool's
# binary loses about a quarter, and start-up maps and faults in that much less.
add_library(tolvar_dead_code INTERFACE)
target_compile_options(tolvar_dead_code INTERFACE -ffunction-sections -fdata-sections)
if(APPLE)
  target_link_options(tolvar_dead_code INTERFACE -Wl,-dead_strip)
else()
  target_link_options(tolvar_dead_code INTERFACE -Wl,--gc-sections)
endif()
target_link_libraries(tolvar_build_flags INTERFACE tolvar_dead_code)
