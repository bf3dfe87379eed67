# Build helpers shared by every folder.

if(TARV_CCACHE)
  find_program(TARV_CCACHE_PROGRAM ccache)
  if(TARV_CCACHE_PROGRAM)
    # Precompiled headers only hit the cache with these sloppiness settings;
    # the base folder makes clones in other places share the cache.
    # Without hashing the working folder, objects with debug information are
    # shared too (their compile folder then names the clone that made them).
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
        ${TARV_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
        ${TARV_CCACHE_PROGRAM})
  endif()
endif()

set(TARV_WARNINGS -Wall -Wextra)
# Test code is compiled unoptimised: it runs for moments, and optimising it
# took nearly half of a build's compile time. The code under test keeps the
# build type's flags.
set(TARV_TEST_OPTIONS -O0)

# Adds every direct child folder of DIR that has a CMakeLists.txt, so a new
# area needs no edit of a shared file.
function(tarv_add_children dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${dir}/${child} AND EXISTS ${CMAKE_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# One precompiled header for everything that uses Qt; targets reuse it.
function(tarv_setup_pch)
  add_library(tarv_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/pch.cpp)
  target_link_libraries(tarv_pch PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
  target_compile_options(tarv_pch PRIVATE ${TARV_WARNINGS})
  # QtTest's own usage requirements define per-folder paths, which would make
  # one shared precompiled header unusable; tests link it through this wrapper.
  add_library(tarv_qttest INTERFACE)
  target_link_libraries(tarv_qttest INTERFACE $<LINK_ONLY:Qt6::Test> Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
  target_include_directories(tarv_qttest INTERFACE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(tarv_qttest INTERFACE QT_TESTLIB_LIB)
  add_library(tarv_pch_test STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/pch.cpp)
  target_link_libraries(tarv_pch_test PUBLIC tarv_qttest)
  target_compile_options(tarv_pch_test PRIVATE ${TARV_WARNINGS} ${TARV_TEST_OPTIONS})
  if(TARV_PCH)
    target_precompile_headers(tarv_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/qt_pch.h)
    target_precompile_headers(tarv_pch_test PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/qt_pch.h ${CMAKE_SOURCE_DIR}/cmake/pch/test_pch.h)
  endif()
endfunction()

# Links extra Qt modules (WebSockets, Multimedia, Svg, HttpServer, ...) without
# their QT_<MODULE>_LIB definitions, so every target can share the one
# precompiled header. List a module's Qt dependencies too when their headers
# are included (HttpServer needs WebSockets, WebEngineWidgets WebEngineCore).
set(TARV_BASE_QT Core Gui Widgets Network)
function(tarv_link_qt target)
  foreach(m IN LISTS ARGN)
    if(m IN_LIST TARV_BASE_QT)
      target_link_libraries(${target} PUBLIC Qt6::${m})
      continue()
    endif()
    if(NOT TARGET tarv_qt_${m})
      add_library(tarv_qt_${m} INTERFACE)
      target_link_libraries(tarv_qt_${m} INTERFACE $<LINK_ONLY:Qt6::${m}>)
      target_include_directories(tarv_qt_${m} INTERFACE $<TARGET_PROPERTY:Qt6::${m},INTERFACE_INCLUDE_DIRECTORIES>)
    endif()
    target_link_libraries(${target} PUBLIC tarv_qt_${m})
  endforeach()
endfunction()

# tarv_library(name SOURCES ... QT Core Gui ... LIBS ...)
# A static library for one folder of src/.
function(tarv_library name)
  cmake_parse_arguments(L "" "" "SOURCES;QT;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${TARV_WARNINGS})
  if(L_QT)
    tarv_link_qt(${name} ${TARV_BASE_QT} ${L_QT})
  endif()
  if(L_LIBS)
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  endif()
  if(L_QT AND TARV_PCH AND TARGET tarv_pch)
    target_precompile_headers(${name} REUSE_FROM tarv_pch)
  endif()
endfunction()

# tarv_put_module(TARGET MODULE): a copy of the module target MODULE
# (lib<MODULE>.so) beside TARGET's program, which loads it from its own folder,
# refreshed whenever the module changes. Call it in the folder that defines TARGET.
function(tarv_put_module target module)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    set(dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  # One copy per folder, however many programs there load it.
  string(MAKE_C_IDENTIFIER "${dir}" key)
  string(MD5 key "${key}")
  set(copy ${module}_copy_${key})
  if(NOT TARGET ${copy})
    set(out ${dir}/lib${module}${CMAKE_SHARED_LIBRARY_SUFFIX})
    add_custom_command(OUTPUT ${out}
                       COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${module}> ${out}
                       DEPENDS ${module}
                       COMMENT "${module} module into ${dir}"
                       VERBATIM)
    add_custom_target(${copy} DEPENDS ${out})
  endif()
  add_dependencies(${target} ${copy})
endfunction()

# tarv_test(name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [XVFB] [NO_MEDIA_MODULE])
# A QtTest executable run under CTest with its own HOME, XDG folders,
# USERNAME and a pinned time zone. Tests below the shell get the label
# "nogui".
function(tarv_test name)
  cmake_parse_arguments(T "XVFB;NO_MEDIA_MODULE" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE tarv_qttest ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${TARV_WARNINGS} ${TARV_TEST_OPTIONS})
  target_compile_definitions(${name} PRIVATE TARV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TARV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(TARV_PCH AND TARGET tarv_pch_test)
    target_precompile_headers(${name} REUSE_FROM tarv_pch_test)
    # A test's moc output is almost always included by its own source, which
    # leaves this file empty; loading the precompiled header for it cost more
    # than a second each.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  set(mode offscreen)
  if(T_XVFB)
    set(mode xvfb)
  endif()
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/isolated ${mode} $<TARGET_FILE:${name}>)
  # Tests that play media with the program's engine load the media module from their folder.
  if(TARGET tarvmedia AND NOT T_NO_MEDIA_MODULE)
    tarv_put_module(${name} tarvmedia)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(TARV_SANITIZE)
    # Instrumented code runs a few times slower.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  # Video sinks, the web engine and X windows load Mesa's software driver and
  # unload it again before the program ends, with its allocations still held:
  # LeakSanitizer then reports leaks from an unknown module that no
  # suppression can name. Loaded beforehand, the driver stays until the end.
  # (The crash at exit once put down to its thread-local block is the
  # runtime's misreading of such blocks, off in default_options.cpp.)
  if(TARV_SANITIZE AND TARV_MESA_SWRAST)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "LD_PRELOAD=${TARV_MESA_SWRAST}")
  endif()
  # "nogui": no windows of the shell, no GUI harness, no display; CI runs
  # these under the sanitizers (ctest -L nogui).
  if(NOT T_XVFB AND NOT "tarv_shell" IN_LIST T_LIBS AND NOT "tarv_test_support" IN_LIST T_LIBS)
    list(APPEND T_LABELS nogui)
    # One target builds just these, so a sanitizer run in CI compiles no more
    # than it tests.
    if(NOT TARGET tests_nogui)
      add_custom_target(tests_nogui)
    endif()
    add_dependencies(tests_nogui ${name})
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  # Once the folder is read, every test of it learns its final timeout.
  get_directory_property(armed TARV_WATCHDOG_ARMED)
  if(NOT armed)
    set_directory_properties(PROPERTIES TARV_WATCHDOG_ARMED ON)
    cmake_language(DEFER CALL tarv_tell_timeouts)
  endif()
endfunction()

# tarv_tell_timeouts(): hands each test of the current folder its CTest
# timeout as TARV_TEST_TIMEOUT, read by tests/isolated, whose watchdog prints
# the backtraces of a program still running shortly before it. Deferred to
# the folder's end, so that timeouts and environments set after tarv_test
# are the ones seen and kept.
function(tarv_tell_timeouts)
  get_directory_property(tests TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT timeout)
    if(timeout)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "TARV_TEST_TIMEOUT=${timeout}")
    endif()
  endforeach()
endfunction()

# tarv_test_at_scales(name SCALES s... FUNCTIONS f... [XVFB]): test functions
# of the program made by tarv_test(name) run again on a screen of each scale
# (Qt's QT_SCALE_FACTOR, set before the application starts), as the test
# "name@s". Pixels compared at 1.25 or 1.5 show what rounds away at 1 and 2.
function(tarv_test_at_scales name)
  cmake_parse_arguments(T "XVFB" "" "SCALES;FUNCTIONS" ${ARGN})
  set(mode offscreen)
  if(T_XVFB)
    set(mode xvfb)
  endif()
  get_test_property(${name} TIMEOUT timeout)
  get_test_property(${name} LABELS labels)
  get_test_property(${name} ENVIRONMENT environment)
  foreach(scale ${T_SCALES})
    set(test ${name}@${scale})
    add_test(NAME ${test} COMMAND ${CMAKE_SOURCE_DIR}/tests/isolated ${mode} $<TARGET_FILE:${name}> ${T_FUNCTIONS})
    set(env QT_SCALE_FACTOR=${scale})
    if(environment)
      list(APPEND env ${environment})
    endif()
    set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "${env}")
    if(labels)
      set_tests_properties(${test} PROPERTIES LABELS "${labels}")
    endif()
  endforeach()
endfunction()

# tarv_sanitize_defaults(): the sanitizer build's default options
# (cmake/sanitize/default_options.cpp) built once and linked into every
# program defined so far, from whichever folder.
function(tarv_sanitize_defaults)
  add_library(tarv_sanitize_defaults OBJECT ${CMAKE_SOURCE_DIR}/cmake/sanitize/default_options.cpp)
  # The runtime asks for them before it is set up itself.
  target_compile_options(tarv_sanitize_defaults PRIVATE -fno-sanitize=all)
  set_target_properties(tarv_sanitize_defaults PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:tarv_sanitize_defaults>)
      endif()
    endforeach()
  endwhile()
endfunction()

# tarv_bench(name SOURCES ... LIBS ...): a program under bench/ that prints figures.
function(tarv_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${TARV_WARNINGS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchmarks)
  if(TARGET tarvmedia)
    tarv_put_module(${name} tarvmedia)
  endif()
endfunction()

# tarv_fuzz(name SOURCES ... LIBS ...): a libFuzzer target with ASan and UBSan.
function(tarv_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  set_property(GLOBAL APPEND PROPERTY TARV_FUZZ_TARGETS ${name})
endfunction()

# tarv_area_library(name QT ... LIBS ...): the library of one src/ folder.
# Sources are every .cpp of the folder; each concern may add a fragment
# <concern>.cmake beside them (resources, extra links) that is included here
# with the library's name in TARV_AREA.
function(tarv_area_library name)
  cmake_parse_arguments(A "" "" "QT;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  tarv_library(${name} SOURCES ${sources} QT ${A_QT} LIBS ${A_LIBS})
  set(TARV_AREA ${name})
  file(GLOB fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT fragments)
  foreach(f IN LISTS fragments)
    include(${f})
  endforeach()
endfunction()

# tarv_node_project(name TEST test SOURCE dir DIR dir SCRIPT file): a node
# project checked in at SOURCE (pinned by its lock file), installed into the
# build folder DIR by `npm ci` before TEST runs, its SCRIPT copied beside the
# packages so that it finds them. The npm cache makes the install work offline
# once filled. A failed install does not fail the build: the test then
# reports it. Makes the targets <name>_modules and <name>_script.
function(tarv_node_project name)
  cmake_parse_arguments(N "" "TEST;SOURCE;DIR;SCRIPT" "" ${ARGN})
  find_program(TARV_NPM npm)
  if(TARV_NPM)
    add_custom_command(
      OUTPUT ${N_DIR}/node_modules/.package-lock.json
      COMMAND ${CMAKE_COMMAND} -E make_directory ${N_DIR}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${N_SOURCE}/package.json ${N_SOURCE}/package-lock.json ${N_DIR}
      COMMAND sh -c "'${TARV_NPM}' ci --prefix '${N_DIR}' --prefer-offline --no-audit --no-fund --loglevel=error || echo 'warning: npm ci failed; ${N_TEST} will fail'"
      DEPENDS ${N_SOURCE}/package.json ${N_SOURCE}/package-lock.json
      COMMENT "npm ci: ${N_SOURCE}"
      VERBATIM)
    add_custom_target(${name}_modules ALL DEPENDS ${N_DIR}/node_modules/.package-lock.json)
    add_dependencies(${N_TEST} ${name}_modules)
  endif()
  add_custom_command(
    OUTPUT ${N_DIR}/${N_SCRIPT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${N_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${N_SOURCE}/${N_SCRIPT} ${N_DIR}/${N_SCRIPT}
    DEPENDS ${N_SOURCE}/${N_SCRIPT}
    VERBATIM)
  add_custom_target(${name}_script ALL DEPENDS ${N_DIR}/${N_SCRIPT})
  add_dependencies(${N_TEST} ${name}_script)
endfunction()
