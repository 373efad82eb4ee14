# Shared compile settings for every target of the project.
add_library(zp_warnings INTERFACE)
target_compile_options(zp_warnings INTERFACE -Wall -Wextra)
if(ZP_WERROR)
  target_compile_options(zp_warnings INTERFACE -Werror)
endif()

if(ZP_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# zp_add_test(NAME name SOURCES ... LIBS ...): one GoogleTest executable per module.
function(zp_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main zp_warnings)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()

# The project's libraries that exist in this tree, for tools, benchmarks and fuzz targets that
# may use any of them (static libraries: only what is used gets linked).
function(zp_link_project_libraries target)
  foreach(lib zp_app zp_core zp_package zp_patch zp_http zp_update zp_downloader zp_p2p zp_interactive zp_os zp_base)
    if(TARGET ${lib})
      target_link_libraries(${target} PRIVATE ${lib})
    endif()
  endforeach()
endfunction()

# Fuzz builds instrument every library too, so the fuzzer sees the coverage of the code it drives.
if(ZP_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
