# The payload build: every sub-folder of VARDECK_PAYLOAD_DIR becomes one
# "VDArc" archive resource of the launcher.
#
# vardeck_payload_add_file(ARCHIVE <NAME> FILE <path or generator expression>
#                          [NAME <name inside the archive>] [DEPENDS <target>...])
#   adds a built file (for example a demo program) to archive <NAME>, as if it
#   stood in that sub-folder of the payload. Without NAME the file keeps its
#   own file name. Call it before vardeck_add_payload.
# vardeck_add_payload(<target> [DIR <folder>])
#   packs the archives at build time and embeds them into <target>. The
#   archives are the sub-folders of <folder> (default VARDECK_PAYLOAD_DIR),
#   plus, without DIR, the files added by vardeck_payload_add_file. Each
#   becomes a resource of type "VDArc" (stored as VDARC) named after its
#   folder in capitals, language 1031. A missing or empty folder gives no
#   archives. Changing, adding or removing a payload file repacks its archive
#   and relinks <target>.
#
# The packer is vdarc. A native build uses its own vdarc target; a cross
# build first builds a host vdarc from this source tree with the host
# compiler (VARDECK_TOOLS_ONLY), since the packer must run on the build
# machine.

include_guard(GLOBAL)

function(vardeck_payload_add_file)
  cmake_parse_arguments(P "" "ARCHIVE;FILE;NAME" "DEPENDS" ${ARGN})
  if(NOT P_ARCHIVE OR NOT P_FILE)
    message(FATAL_ERROR "vardeck_payload_add_file: ARCHIVE and FILE are required")
  endif()
  string(TOUPPER "${P_ARCHIVE}" archive)
  set_property(GLOBAL APPEND PROPERTY VARDECK_PAYLOAD_ADDED_ARCHIVES ${archive})
  if(P_NAME)
    set_property(GLOBAL APPEND PROPERTY VARDECK_PAYLOAD_ADDED_${archive} --add-as "${P_NAME}" "${P_FILE}")
  else()
    set_property(GLOBAL APPEND PROPERTY VARDECK_PAYLOAD_ADDED_${archive} --add "${P_FILE}")
  endif()
  set_property(GLOBAL APPEND PROPERTY VARDECK_PAYLOAD_ADDED_FILES_${archive} "${P_FILE}")
  if(P_DEPENDS)
    set_property(GLOBAL APPEND PROPERTY VARDECK_PAYLOAD_ADDED_DEPENDS_${archive} ${P_DEPENDS})
  endif()
endfunction()

# Sets <out_command> to the command line that runs vdarc on the build
# machine and <out_depends> to what a packing step depends on.
function(_vardeck_payload_packer out_command out_depends)
  if(NOT CMAKE_CROSSCOMPILING)
    set(${out_command} $<TARGET_FILE:vdarc> PARENT_SCOPE)
    set(${out_depends} vdarc PARENT_SCOPE)
    return()
  endif()
  if(NOT TARGET vdarc_host)
    include(ExternalProject)
    set(host_dir ${CMAKE_BINARY_DIR}/host-tools)
    find_program(VARDECK_HOST_CC NAMES gcc cc REQUIRED)
    find_program(VARDECK_HOST_CXX NAMES g++ c++ REQUIRED)
    # BUILD_ALWAYS: the host tree's own dependency check decides whether
    # vdarc is out of date, so edits to its sources are picked up.
    ExternalProject_Add(vdarc_host
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${host_dir}
      CMAKE_ARGS -DVARDECK_TOOLS_ONLY=ON -DBUILD_TESTING=OFF
                 -DCMAKE_BUILD_TYPE=Release
                 -DCMAKE_C_COMPILER=${VARDECK_HOST_CC}
                 -DCMAKE_CXX_COMPILER=${VARDECK_HOST_CXX}
      BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_dir} --target vdarc -j 4
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS ${host_dir}/tools/vdarc)
    set_property(GLOBAL PROPERTY VARDECK_HOST_VDARC ${host_dir}/tools/vdarc)
  endif()
  get_property(host_vdarc GLOBAL PROPERTY VARDECK_HOST_VDARC)
  set(${out_command} ${host_vdarc} PARENT_SCOPE)
  set(${out_depends} vdarc_host ${host_vdarc} PARENT_SCOPE)
endfunction()

function(vardeck_add_payload target)
  cmake_parse_arguments(P "" "DIR" "" ${ARGN})
  if(P_DIR)
    set(payload_dir ${P_DIR})
    set(with_added OFF)
  else()
    set(payload_dir ${VARDECK_PAYLOAD_DIR})
    set(with_added ON)
  endif()

  # Archive name -> source folder, from the payload folder's sub-folders.
  set(archives)
  if(IS_DIRECTORY "${payload_dir}")
    file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS "${payload_dir}/*")
    foreach(child IN LISTS children)
      if(IS_DIRECTORY "${child}")
        get_filename_component(folder_name "${child}" NAME)
        string(TOUPPER "${folder_name}" archive)
        if(NOT archive MATCHES "^[A-Z_][A-Z0-9_]*$")
          message(FATAL_ERROR "payload folder '${child}': an archive name needs letters, digits and underscores only, not starting with a digit")
        endif()
        if(archive IN_LIST archives)
          message(FATAL_ERROR "payload folders ${folder_name} and another one both give archive ${archive}")
        endif()
        list(APPEND archives ${archive})
        set(folder_${archive} "${child}")
      endif()
    endforeach()
  endif()
  if(with_added)
    get_property(added_archives GLOBAL PROPERTY VARDECK_PAYLOAD_ADDED_ARCHIVES)
    list(REMOVE_DUPLICATES added_archives)
    foreach(archive IN LISTS added_archives)
      if(NOT archive IN_LIST archives)
        list(APPEND archives ${archive})
      endif()
    endforeach()
  endif()
  list(SORT archives)
  if(NOT archives)
    return()
  endif()

  _vardeck_payload_packer(packer packer_depends)

  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_payload)
  file(MAKE_DIRECTORY ${out_dir})
  set(rc_text "// Generated by vardeck_add_payload: the embedded archives of ${target}.\n")
  string(APPEND rc_text "LANGUAGE 7, 1  // 1031: German (Germany)\n")
  set(packed)
  foreach(archive IN LISTS archives)
    set(output ${out_dir}/${archive}.vdarc)
    set(args)
    set(depends ${packer_depends})
    if(DEFINED folder_${archive})
      # CONFIGURE_DEPENDS: a file added to or removed from the folder
      # re-runs this glob at the next build, so the archive is repacked.
      # The sub-folders are dependencies too: removing a file touches its
      # folder, which repacks the archive.
      file(GLOB_RECURSE folder_files LIST_DIRECTORIES true CONFIGURE_DEPENDS
           "${folder_${archive}}/*")
      list(APPEND args "${folder_${archive}}")
      list(APPEND depends ${folder_files} "${folder_${archive}}")
    endif()
    if(with_added)
      get_property(added GLOBAL PROPERTY VARDECK_PAYLOAD_ADDED_${archive})
      get_property(added_files GLOBAL PROPERTY VARDECK_PAYLOAD_ADDED_FILES_${archive})
      get_property(added_depends GLOBAL PROPERTY VARDECK_PAYLOAD_ADDED_DEPENDS_${archive})
      list(APPEND args ${added})
      list(APPEND depends ${added_files} ${added_depends})
    endif()
    if(NOT args)
      # A registered archive whose folder vanished: nothing to pack.
      continue()
    endif()
    add_custom_command(OUTPUT ${output}
      COMMAND ${packer} pack ${args} -o ${output}
      DEPENDS ${depends}
      COMMENT "Packing archive ${archive}"
      VERBATIM)
    list(APPEND packed ${output})
    string(APPEND rc_text "${archive} VDARC \"${output}\"\n")
  endforeach()

  if(NOT packed)
    return()
  endif()
  set(rc_file ${out_dir}/${target}_payload.rc)
  # Written only when it changes, so that a re-run of CMake does not
  # recompile it.
  set(old_rc_text "")
  if(EXISTS ${rc_file})
    file(READ ${rc_file} old_rc_text)
  endif()
  if(NOT old_rc_text STREQUAL rc_text)
    file(WRITE ${rc_file} "${rc_text}")
  endif()
  target_sources(${target} PRIVATE ${rc_file})
  # windres reports no dependencies: the archives are listed by hand, so a
  # repacked archive recompiles the resource script and relinks the target.
  set_source_files_properties(${rc_file} PROPERTIES OBJECT_DEPENDS "${packed}")
  add_custom_target(${target}_payload DEPENDS ${packed})
  add_dependencies(${target} ${target}_payload)
endfunction()
