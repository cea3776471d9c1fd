# Shared build helpers: warnings, sanitizers, and one way to declare a test.

set(PV_WARNINGS -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wcast-align
                -Woverloaded-virtual -Wimplicit-fallthrough -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND PV_WARNINGS -Wshadow=local)
else()
  list(APPEND PV_WARNINGS -Wshadow-uncaptured-local)
endif()

if(PV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# pv_warnings(target): our own code builds with warnings on.
function(pv_warnings target)
  target_compile_options(${target} PRIVATE ${PV_WARNINGS})
endfunction()

# pv_add_test(NAME <target> SOURCES <files...> LIBS <libs...> [LABELS <labels...>] [ENV <k=v...>])
# Builds one GoogleTest program and registers each of its cases with CTest under the
# labels given ("unit" when none), so that a group can be picked with `ctest -L`.
function(pv_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE PV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                               PV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  pv_warnings(${T_NAME})
  gtest_discover_tests(${T_NAME} TEST_LIST ${T_NAME}_TESTS DISCOVERY_TIMEOUT 60)
  # gtest_discover_tests flattens list-valued PROPERTIES, so the labels and the
  # environment are set by a script that CTest runs after the discovered list is known.
  set(props "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake")
  file(WRITE "${props}"
    "if(${T_NAME}_TESTS)\n"
    "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABELS}\" TIMEOUT ${T_TIMEOUT}\n"
    "    ENVIRONMENT \"QT_QPA_PLATFORM=offscreen;${T_ENV}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props}")
endfunction()
