# tolvar_warnings: the warnings every target of ours compiles with.
# tolvar_instrumentation: sanitizers and fuzzer coverage, when a preset asks for them.
# Kept apart, so a flag of one never hides in the other.
add_library(tolvar_warnings INTERFACE)
target_compile_options(tolvar_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough
  $<$<BOOL:${TOLVAR_WERROR}>:-Werror>)
# Assertions in an optimised build: NDEBUG off again, and the standard library's own checks.
if(TOLVAR_ASSERTIONS)
  target_compile_options(tolvar_warnings INTERFACE -UNDEBUG)
  target_compile_definitions(tolvar_warnings INTERFACE
    _GLIBCXX_ASSERTIONS _LIBCPP_ENABLE_ASSERTIONS=1)
endif()

add_library(tolvar_instrumentation INTERFACE)
if(TOLVAR_SANITIZE)
  target_compile_options(tolvar_instrumentation INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(tolvar_instrumentation INTERFACE -fsanitize=address,undefined)
endif()
if(TOLVAR_FUZZ)
  target_compile_options(tolvar_instrumentation INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(tolvar_instrumentation INTERFACE -fsanitize=address,undefined)
endif()

# What each of our targets links: both of the above.
add_library(tolvar_build_flags INTERFACE)
target_link_libraries(tolvar_build_flags INTERFACE tolvar_warnings tolvar_instrumentation)
