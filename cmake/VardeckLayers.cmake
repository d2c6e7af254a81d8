# The layers, checked: writes <build>/layers.txt, each target of the project
# with its type, folder, sources, headers and links, for
# scripts/check-layers.py, which the CTest entry `layers` runs on it.
#
# Included at the end of the top-level CMakeLists.txt, when every target
# and every link of the tree exists. The properties are written as they
# stand, generator expressions and all; the script reads the few it meets
# ($<LINK_ONLY:...>, the private links of a static library).

function(_vardeck_layer_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _vardeck_layer_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(vardeck_write_layers file)
  _vardeck_layer_targets(${PROJECT_SOURCE_DIR} targets)
  set(text "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|INTERFACE_LIBRARY|SHARED_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${dir}" NORMALIZE inside)
    if(NOT inside)
      continue()   # third-party code built here (GoogleTest)
    endif()
    set(fields SOURCES HEADER_SET LINK_LIBRARIES INTERFACE_LINK_LIBRARIES VARDECK_EXPORTS)
    string(APPEND text "target\t${t}\t${type}\t${dir}\n")
    foreach(f IN LISTS fields)
      if(type STREQUAL "INTERFACE_LIBRARY" AND f STREQUAL "LINK_LIBRARIES")
        continue()
      endif()
      get_target_property(value ${t} ${f})
      if(NOT value)
        set(value "")
      endif()
      string(REPLACE "\n" " " value "${value}")
      string(APPEND text "${f}\t${value}\n")
    endforeach()
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()

if(BUILD_TESTING)
  vardeck_write_layers(${CMAKE_BINARY_DIR}/layers.txt)
  add_test(NAME layers
    COMMAND ${VARDECK_CHECK_PYTHON} ${PROJECT_SOURCE_DIR}/scripts/check-layers.py
            ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/layers.txt ${VARDECK_PLATFORM})
  set_tests_properties(layers PROPERTIES TIMEOUT 60)
  # The check's own rules, over small trees of their own (host Python: once,
  # in the native tree).
  if(NOT WIN32)
    add_test(NAME layers_check_rules
      COMMAND ${VARDECK_CHECK_PYTHON} ${PROJECT_SOURCE_DIR}/tests/support/check_layers_test.py
              ${PROJECT_SOURCE_DIR}/scripts/check-layers.py)
    set_tests_properties(layers_check_rules PROPERTIES TIMEOUT 60)
  endif()
endif()
