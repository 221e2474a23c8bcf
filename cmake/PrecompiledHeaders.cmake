# Precompiled headers for clang builds (the sanitizer builds): the standard, Qt and GoogleTest
# headers that most files include are parsed once per build instead of once per file, which takes
# 60-75% off a library file's compile and about 40% off a test file's. There are three, each
# compiled by a target of its own here and reused by every library and program below src/ and
# tests/ whose compile flags match:
#   plim_pch_core     standard and Qt Core headers, for what links Qt Core only
#   plim_pch_widgets  those and the Qt Gui and Widgets headers, for what links Qt Widgets
#   plim_pch_tests    those and GoogleTest, for the test programs
# clang refuses a header whose definitions or flags differ from the file's; targets with flags of
# their own (the fuzzing instrumentation, or definitions from a library's pkg-config file) compile
# without one. gcc builds go without: its headers of the same content are four to five times the
# size and are read whole into every compile, which costs as much system time as they save.

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  function(plim_use_precompiled_headers dir)
  endfunction()
  return()
endif()

set(plim_pch_core_headers
  <algorithm> <array> <atomic> <cmath> <cstdint> <cstring> <functional> <limits> <memory>
  <mutex> <optional> <string> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList>
  <QObject> <QPointer> <QSet> <QString> <QStringList> <QThreadPool> <QTimer> <QUrl> <QUuid>
  <QVariant>)
set(plim_pch_widgets_headers ${plim_pch_core_headers}
  <QApplication> <QColor> <QHBoxLayout> <QLabel> <QLineEdit> <QMenu> <QMouseEvent> <QPainter>
  <QPainterPath> <QVBoxLayout> <QWidget>)
set(plim_pch_tests_headers ${plim_pch_widgets_headers} <gtest/gtest.h>)

set(plim_pch_source ${CMAKE_BINARY_DIR}/plim_pch.cpp)
file(CONFIGURE OUTPUT ${plim_pch_source} CONTENT "")
set(plim_pch_kinds core widgets)
if(PLIM_BUILD_TESTS)
  list(APPEND plim_pch_kinds tests)
endif()
foreach(kind IN LISTS plim_pch_kinds)
  add_library(plim_pch_${kind} OBJECT ${plim_pch_source})
  set_target_properties(plim_pch_${kind} PROPERTIES AUTOMOC OFF)
  target_precompile_headers(plim_pch_${kind} PRIVATE ${plim_pch_${kind}_headers})
  target_link_libraries(plim_pch_${kind} PRIVATE plim_warnings)
endforeach()
target_link_libraries(plim_pch_core PRIVATE Qt6::Core)
target_link_libraries(plim_pch_widgets PRIVATE Qt6::Widgets)
if(PLIM_BUILD_TESTS)
  target_link_libraries(plim_pch_tests PRIVATE Qt6::Widgets GTest::gtest)
endif()

# Which header fits <target>: the widest whose libraries it is compiled with; "" for none, or
# when another of its libraries adds definitions or flags.
function(plim_pch_kind target out)
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(seen "")
  while(queue)
    list(POP_FRONT queue lib)
    if(lib MATCHES "^\\$<" OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    if(NOT TARGET ${lib})
      # An imported library visible only in its own folder (pkg-config's): it may bring
      # definitions or flags of its own.
      if(lib MATCHES "::")
        set(${out} "" PARENT_SCOPE)
        return()
      endif()
      continue()
    endif()
    get_target_property(imported ${lib} IMPORTED)
    get_target_property(definitions ${lib} INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(options ${lib} INTERFACE_COMPILE_OPTIONS)
    if(imported AND NOT lib MATCHES "^(Qt6|GTest)::" AND (definitions OR options))
      set(${out} "" PARENT_SCOPE)
      return()
    elseif(NOT imported)
      get_target_property(more ${lib} INTERFACE_LINK_LIBRARIES)
      if(more)
        list(APPEND queue ${more})
      endif()
    endif()
  endwhile()
  if("GTest::gtest" IN_LIST seen)
    set(${out} tests PARENT_SCOPE)
  elseif("Qt6::Widgets" IN_LIST seen)
    set(${out} widgets PARENT_SCOPE)
  elseif("Qt6::Core" IN_LIST seen)
    set(${out} core PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Gives every library and program defined in <dir> and below it the header that fits it.
function(plim_use_precompiled_headers dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR options MATCHES "fuzzer")
      continue()
    endif()
    plim_pch_kind(${target} kind)
    if(kind)
      target_precompile_headers(${target} REUSE_FROM plim_pch_${kind})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    plim_use_precompiled_headers(${subdir})
  endforeach()
endfunction()
