# One INTERFACE target carries the language standard, the warnings and the Qt defines for every
# target of the project.
add_library(korvath_options INTERFACE)
target_compile_features(korvath_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(korvath_options INTERFACE
  -Wall -Wextra -Wnon-virtual-dtor -Wold-style-cast)
target_compile_definitions(korvath_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

# The box version lives in one generated header (korvath/version.h) that only its readers
# include, so a version bump rebuilds them alone.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
  ${PROJECT_BINARY_DIR}/generated/korvath/version.h @ONLY)
add_library(korvath_version INTERFACE)
target_include_directories(korvath_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

if(KORVATH_SANITIZE)
  target_compile_options(korvath_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(korvath_options INTERFACE -fsanitize=address,undefined)
endif()
# Our code is instrumented; Qt, glib and libcurl are not, so their own races stay out of sight and
# their noise is suppressed in tests/tsan.supp.
if(KORVATH_TSAN)
  target_compile_options(korvath_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(korvath_options INTERFACE -fsanitize=thread)
endif()

add_custom_target(korvath_tsan_tests)

# korvath_add_test(NAME name LABEL unit|integration|e2e SOURCES ... LIBS ... [X11_INPUT] [TSAN]
#                  [TSAN_SKIP case...])
# Builds one GoogleTest executable and registers its cases with the given ctest label.
# TSAN: its cases exercise our threads and also carry the label tsan; the ThreadSanitizer build
# (KORVATH_TSAN) runs them, and its target korvath_tsan_tests builds them and nothing else.
# TSAN_SKIP: cases left out of tsan because they weigh the CPU time of a process, which the
# sanitizer's own cost makes meaningless.
# X11_INPUT: its cases move the X pointer or the keyboard focus, or show windows that take the
# focus, which every program on the display shares; such cases run one at a time.
function(korvath_add_test)
  cmake_parse_arguments(T "X11_INPUT;X11_SCREEN;TSAN" "NAME;LABEL" "SOURCES;LIBS;TSAN_SKIP"
    ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE korvath_options korvath_test_support ${T_LIBS})
  set(properties LABELS ${T_LABEL} TIMEOUT 300)
  if(T_X11_INPUT)
    list(APPEND properties RESOURCE_LOCK x11_input)
  endif()
  # Tests that read pixels or the stacking order of the whole screen have it to themselves.
  if(T_X11_SCREEN)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${properties})
  if(T_TSAN)
    add_dependencies(korvath_tsan_tests ${T_NAME})
    # The discovered cases are known only when ctest runs; this script, read after the discovery's,
    # gives them their second label (a list does not pass through gtest_discover_tests).
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_tsan_label.cmake")
    set(skip "")
    if(T_TSAN_SKIP)
      set(skip "  list(REMOVE_ITEM tsan_tests ${T_TSAN_SKIP})\n")
    endif()
    file(WRITE "${script}"
      "if(DEFINED ${T_NAME}_TESTS)\n"
      "  set(tsan_tests \${${T_NAME}_TESTS})\n"
      "${skip}"
      "  set_tests_properties(\${tsan_tests} PROPERTIES LABELS \"${T_LABEL};tsan\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()
