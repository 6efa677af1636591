# Shared compile settings and the small helpers every folder uses.

add_library(qv_options INTERFACE)
target_compile_options(qv_options INTERFACE -Wall -Wextra -Wpedantic)
if(QV_WERROR)
  target_compile_options(qv_options INTERFACE -Werror)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 reports these from inside the standard library (std::regex, std::string) at -O2,
    # more so under the sanitizers; they stay warnings, not errors.
    target_compile_options(qv_options INTERFACE -Wno-error=maybe-uninitialized -Wno-error=restrict)
  endif()
endif()
target_include_directories(qv_options INTERFACE ${PROJECT_SOURCE_DIR})

# Disk: a sanitizer build links every library into each of some twenty test programs, which
# filled over 10 GB before; a small machine has less free. Archives only name their objects
# (thin archives), and programs pack their relative relocations (a third of a sanitizer
# program's size was relocation entries) and keep their debug sections compressed.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()
include(CheckLinkerFlag)
foreach(flag -Wl,-z,pack-relative-relocs -Wl,--compress-debug-sections=zlib)
  string(MAKE_C_IDENTIFIER "QV_LINKER_HAS${flag}" supported)
  check_linker_flag(CXX "${flag}" ${supported})
  if(${supported})
    add_link_options(${flag})
  endif()
endforeach()

if(QV_SANITIZE)
  # -O1 is what the sanitizers are made for, and with line tables only the build takes half
  # the time of -O2 -g while reports keep their file and line.
  add_compile_options(-O1 -g1)
  set(QV_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${QV_SANITIZER_FLAGS})
  add_link_options(${QV_SANITIZER_FLAGS})
endif()
if(QV_TSAN)
  add_compile_options(-O1 -g1 -fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(QV_FUZZ)
  # Every library is instrumented for coverage; only fuzz targets get the libFuzzer main.
  add_compile_options(-O1 -g1 -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# qv_gcc12_false_positive(WARNING file...): g++ 12 reports, wrongly, from inside the standard
# library at -O2 and above, when it inlines code it cannot bound:
# - restrict: std::string's copy when a literal is assigned to a string or joined before one
#   (s = "1", "(" + text): a memcpy whose ranges could overlap only at sizes no string can have
#   (reported against g++ 12 in its bug tracker);
# - stringop-overread: the memcmp of comparing two byte vectors (a std::map keyed by them) with
#   a bound above any object's size;
# - maybe-uninitialized: a std::optional<std::string> compared after the code returned when it
#   held none.
# The files named hold such code and are built by g++ 12 (Debian 12's compiler) without that one
# warning, so that the Release build of a newcomer prints none; other compilers keep it. Call it in the folder
# whose CMakeLists.txt lists the files.
function(qv_gcc12_false_positive warning)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -Wno-${warning})
  endif()
endfunction()

# qv_library(NAME SOURCES file... DEPS target...)
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC qv_options ${ARG_DEPS})
endfunction()

# qv_tests(NAME SOURCES file... DEPS target...): one test program per folder, run by ctest.
function(qv_tests name)
  if(NOT QV_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qv_options ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  if(QV_SANITIZE)
    # Test code needs no optimising; most of its build time would be spent on it.
    target_compile_options(${name} PRIVATE -O0)
  endif()
  target_compile_definitions(${name} PRIVATE QV_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()

# qv_fuzz_target(NAME SOURCE file DEPS target... [DICTS file...]): its seed corpus is
# fuzz/corpus/<NAME without fuzz_>. The dictionaries named (in fuzz/) are joined into
# <build>/fuzz/<NAME>.dict, the one libFuzzer is given beside the program; a target with
# none gets no dictionary.
function(qv_fuzz_target name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS;DICTS" ${ARGN})
  add_executable(${name} ${ARG_SOURCE})
  target_link_libraries(${name} PRIVATE qv_options ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(joined "${CMAKE_CURRENT_BINARY_DIR}/${name}.dict")
  if(NOT ARG_DICTS)
    file(REMOVE "${joined}")
    return()
  endif()
  set(text "")
  foreach(dict IN LISTS ARG_DICTS)
    set(path "${CMAKE_CURRENT_SOURCE_DIR}/${dict}")
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "${name}: no dictionary ${dict}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    file(READ "${path}" part)
    string(APPEND text "# from ${dict}\n${part}\n")
  endforeach()
  file(WRITE "${joined}" "${text}")
endfunction()

# qv_screens(NAME SOURCES file... DEPS target...): a subsystem's screens, cells and their
# controllers (`<subsystem>/screens/`), a library of its own above the subsystem's model
# libraries (DEPS) and the widgets and kit, and below the shell. Model libraries never link
# the screens.
function(qv_screens name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  qv_library(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} qv_foundation_ui qv_ui)
endfunction()

# qv_check_kit_free(TARGET...): the model libraries never reach the UI kit. Fails the
# configuration, naming the chain of links, when `qv_ui` is in a target's link closure (its own
# and its dependencies' link libraries, public or private: a static library's private links
# travel to whatever links it). Call it once every library is declared.
function(qv_check_kit_free)
  foreach(root IN LISTS ARGN)
    if(NOT TARGET ${root})
      message(FATAL_ERROR "qv_check_kit_free: no target ${root}")
    endif()
    set(queue ${root})
    set(seen ${root})
    set(chain_${root} ${root})
    while(queue)
      list(POP_FRONT queue current)
      get_target_property(direct ${current} LINK_LIBRARIES)
      get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
      foreach(dep IN LISTS direct interface)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
        if(NOT dep MATCHES "^qv_" OR NOT TARGET ${dep} OR dep IN_LIST seen)
          continue()
        endif()
        list(APPEND seen ${dep})
        set(chain_${dep} "${chain_${current}} -> ${dep}")
        if(dep STREQUAL "qv_ui")
          message(FATAL_ERROR "${root} is a model library and must not link the UI kit: ${chain_${dep}}")
        endif()
        list(APPEND queue ${dep})
      endforeach()
    endwhile()
  endforeach()
endfunction()
