# Helpers shared by every part of the tree.
#
# Each folder under src/ holds one area of the application. Sources in
# src/<area>/core/ build the widget-free library core_<area> (Qt Core, Gui and
# Network only); they all end up in tessaly_core. Sources directly in
# src/<area>/ build the widget library app_<area>; they all end up in App.
# New files are picked up without editing CMake (the globs re-run on build).

set(TESSALY_CORE_QT Qt6::Core Qt6::Gui Qt6::Network QCoro6::Core QCoro6::Network)
set(TESSALY_APP_QT Qt6::Widgets Qt6::Multimedia Qt6::MultimediaWidgets Qt6::Svg Qt6::DBus Qt6::Concurrent qt6keychain)

# tessaly_core_area(<area> [DEPENDS core_x ...])
function(tessaly_core_area area)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/core/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/core/*.h)
  if(NOT _src)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/core_${area}_empty.cpp "namespace { [[maybe_unused]] int core_${area}_empty = 0; }\n")
    set(_src ${CMAKE_CURRENT_BINARY_DIR}/core_${area}_empty.cpp)
  endif()
  add_library(core_${area} STATIC ${_src})
  target_include_directories(core_${area} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(core_${area} PUBLIC ${TESSALY_CORE_QT} ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY TESSALY_CORE_LIBS core_${area})
endfunction()

# tessaly_app_area(<area> [DIR folder] [DEPENDS lib ...])
function(tessaly_app_area area)
  cmake_parse_arguments(ARG "" "DIR" "DEPENDS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB _src CONFIGURE_DEPENDS
       ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h ${ARG_DIR}/*.qrc)
  if(NOT _src)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/app_${area}_empty.cpp "namespace { [[maybe_unused]] int app_${area}_empty = 0; }\n")
    set(_src ${CMAKE_CURRENT_BINARY_DIR}/app_${area}_empty.cpp)
  endif()
  add_library(app_${area} STATIC ${_src})
  target_include_directories(app_${area} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(app_${area} PUBLIC ${TESSALY_CORE_QT} ${TESSALY_APP_QT} ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY TESSALY_APP_LIBS app_${area})
endfunction()

# tessaly_test(<name> SOURCES a.cpp ... LIBS lib ... [KEYRING] [LABELS l ...] [TIMEOUT s])
# Builds a QtTest executable and registers it with CTest, offscreen, with a
# private HOME so preferences and folders never touch the real ones.
# KEYRING runs it inside a private D-Bus session with an unlocked gnome-keyring.
function(tessaly_test name)
  cmake_parse_arguments(ARG "KEYRING" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE Qt6::Test Qt6::HttpServer ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    TESSALY_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TESSALY_BINARY_DIR="${PROJECT_BINARY_DIR}"
    TESSALY_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures")
  if(ARG_KEYRING)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-keyring.sh $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-test-home.sh $<TARGET_FILE:${name}>)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TESSALY_ASSET_DIR=${PROJECT_BINARY_DIR}/assets"
    LABELS "${ARG_LABELS}")
endfunction()
