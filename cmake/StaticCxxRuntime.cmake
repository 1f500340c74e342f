# Start-up: a dynamically linked libstdc++ costs the loader thousands of symbol
# look-ups on every invocation, about half of `tolvar --help`. Where GCC's static
# libstdc++ and yaml-cpp's archive are at hand, both are linked in; yaml-cpp must go
# with it, as a shared yaml-cpp would bring the shared libstdc++ back.
# Sets TOLVAR_YAML_CPP (what to link for yaml-cpp) and TOLVAR_STATIC_CXX.
set(TOLVAR_YAML_CPP yaml-cpp)
set(TOLVAR_STATIC_CXX OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT APPLE AND NOT TOLVAR_SANITIZE)
  find_library(TOLVAR_YAML_CPP_ARCHIVE NAMES libyaml-cpp.a)
  if(TOLVAR_YAML_CPP_ARCHIVE)
    set(TOLVAR_YAML_CPP ${TOLVAR_YAML_CPP_ARCHIVE})
    set(TOLVAR_STATIC_CXX ON)
  endif()
endif()

# Links an executable with the static C++ runtime where it was found.
function(tolvar_static_cxx_runtime target)
  if(TOLVAR_STATIC_CXX)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
