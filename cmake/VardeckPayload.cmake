# The payload build: every sub-folder of VARDECK_PAYLOAD_DIR becomes one
# "VDArc" archive resource of the launcher.
#
# vardeck_payload_add_file(ARCHIVE <NAME> FILE <path or generator expression>
#                          [NAME <name inside the archive>] [DEPENDS <target>...])
#   adds a built file (for example a demo program) to archive <NAME>, as if it
#   stood in that sub-folder of the payload. Without NAME the file keeps its
#   own file name. Call it before vardeck_add_payload.
# vardeck_add_payload(<target> [DIR <folder>] [ALLOW_MISSING_FRONT_END])
#   packs the archives at build time and embeds them into <target>. The
#   archives are the sub-folders of <folder> (default VARDECK_PAYLOAD_DIR),
#   plus, without DIR, the files added by vardeck_payload_add_file. Each
#   becomes a resource of type "VDArc" (stored as VDARC) named after its
#   folder in capitals, language 1031. A payload folder that does not exist
#   fails the build; an empty sub-folder gives an empty archive. Changing, adding or
#   removing a payload file (or folder) repacks the payload and relinks
#   <target>.
#
# All the work, and every check of the payload's names, is done by
# `vdarc pack-payload` (vdarc/payload.h): names are converted from
# UTF-8 to Windows-1252, names that Windows refuses or that collide in the
# launcher's work folder fail the build with a message naming the file, and
# so do a SETUPFUNDA without Zelstart.exe and holdpid.exe and a payload
# without FUNDA, QUILLET or VDVERSION (a setup that cannot install), unless
# ALLOW_MISSING_FRONT_END is given or VARDECK_PAYLOAD_ALLOW_MISSING_FRONT_END
# is ON. vdarc writes the resource script and a dependency file listing
# every file and folder it read, so CMake never parses the payload's file
# names.
#
# The packer is vdarc. A native build uses its own vdarc target; a cross
# build first builds a host vdarc from this source tree with the host
# compiler (VARDECK_TOOLS_ONLY), since the packer must run on the build
# machine.

include_guard(GLOBAL)

# VARDECK_PAYLOAD_DIR stays in the cache once given: say so at every
# configure while it is not the demo's, with the way back.
get_filename_component(_vardeck_payload_real "${VARDECK_PAYLOAD_DIR}" REALPATH)
get_filename_component(_vardeck_demo_real "${PROJECT_SOURCE_DIR}/demo/payload" REALPATH)
if(NOT _vardeck_payload_real STREQUAL _vardeck_demo_real)
  message(STATUS "The launcher carries the payload ${VARDECK_PAYLOAD_DIR}, not the demo's "
                 "(back to the demo's: cmake --preset <preset> -UVARDECK_PAYLOAD_DIR)")
endif()

option(VARDECK_PAYLOAD_ALLOW_MISSING_FRONT_END
       "Accept a test payload that cannot install: no Zelstart.exe or holdpid.exe in SETUPFUNDA, or no FUNDA, QUILLET or VDVERSION" OFF)

function(vardeck_payload_add_file)
  cmake_parse_arguments(P "" "ARCHIVE;FILE;NAME" "DEPENDS" ${ARGN})
  if(NOT P_ARCHIVE OR NOT P_FILE)
    message(FATAL_ERROR "vardeck_payload_add_file: ARCHIVE and FILE are required")
  endif()
  string(TOUPPER "${P_ARCHIVE}" archive)
  set_property(GLOBAL APPEND PROPERTY VARDECK_PAYLOAD_ADDED_ARCHIVES ${archive})
  if(NOT P_NAME)
    set(P_NAME "$<PATH:GET_FILENAME,${P_FILE}>")
  endif()
  set_property(GLOBAL APPEND PROPERTY VARDECK_PAYLOAD_ADDED_${archive} --add ${archive} "${P_NAME}" "${P_FILE}")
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
    # The host tree may be shared by several cross builds of one checkout
    # (the presets win32 and win64 share build/host-tools), so that vdarc is
    # built once for all of them; flock keeps two builds from working in it
    # at the same time.
    set(VARDECK_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools CACHE PATH
        "Build tree of the host vdarc that packs the payload (may be shared)")
    set(host_dir ${VARDECK_HOST_TOOLS_DIR})
    find_program(VARDECK_HOST_CC NAMES gcc cc REQUIRED)
    find_program(VARDECK_HOST_CXX NAMES g++ c++ REQUIRED)
    find_program(VARDECK_FLOCK NAMES flock REQUIRED)
    set(locked ${VARDECK_FLOCK} ${host_dir}.lock)
    # BUILD_ALWAYS: the host tree's own dependency check decides whether
    # vdarc is out of date, so edits to its sources are picked up.
    ExternalProject_Add(vdarc_host
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${host_dir}
      CONFIGURE_COMMAND ${locked} ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${host_dir}
                 -G ${CMAKE_GENERATOR}
                 -DVARDECK_TOOLS_ONLY=ON -DBUILD_TESTING=OFF
                 -DCMAKE_BUILD_TYPE=Release
                 -DCMAKE_C_COMPILER=${VARDECK_HOST_CC}
                 -DCMAKE_CXX_COMPILER=${VARDECK_HOST_CXX}
      BUILD_COMMAND ${locked} ${CMAKE_COMMAND} --build ${host_dir} --target vdarc -j 4
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS ${host_dir}/vdarc/vdarc)
    set_property(GLOBAL PROPERTY VARDECK_HOST_VDARC ${host_dir}/vdarc/vdarc)
  endif()
  get_property(host_vdarc GLOBAL PROPERTY VARDECK_HOST_VDARC)
  set(${out_command} ${host_vdarc} PARENT_SCOPE)
  set(${out_depends} vdarc_host ${host_vdarc} PARENT_SCOPE)
endfunction()

function(vardeck_add_payload target)
  cmake_parse_arguments(P "ALLOW_MISSING_FRONT_END" "DIR" "" ${ARGN})
  if(P_DIR)
    set(payload_dir ${P_DIR})
    set(with_added OFF)
  else()
    set(payload_dir ${VARDECK_PAYLOAD_DIR})
    set(with_added ON)
  endif()

  _vardeck_payload_packer(packer packer_depends)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_payload)
  set(rc_file ${out_dir}/${target}_payload.rc)
  set(depfile ${out_dir}/${target}_payload.d)
  set(args pack-payload ${payload_dir} -o ${out_dir} --rc ${rc_file} --depfile ${depfile})
  set(depends ${packer_depends})
  if(with_added)
    get_property(added_archives GLOBAL PROPERTY VARDECK_PAYLOAD_ADDED_ARCHIVES)
    list(REMOVE_DUPLICATES added_archives)
    foreach(archive IN LISTS added_archives)
      get_property(added GLOBAL PROPERTY VARDECK_PAYLOAD_ADDED_${archive})
      get_property(added_files GLOBAL PROPERTY VARDECK_PAYLOAD_ADDED_FILES_${archive})
      get_property(added_depends GLOBAL PROPERTY VARDECK_PAYLOAD_ADDED_DEPENDS_${archive})
      list(APPEND args ${added})
      list(APPEND depends ${added_files} ${added_depends})
    endforeach()
  endif()
  if(P_ALLOW_MISSING_FRONT_END OR VARDECK_PAYLOAD_ALLOW_MISSING_FRONT_END)
    list(APPEND args --allow-missing-front-end)
  endif()
  # The front end and holdpid are checked to be programs of the launcher's
  # own kind: 32-bit x86 for the product, x86-64 in the 64-bit test build.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    list(APPEND args --x64-front-end)
  endif()

  # The payload's files are not listed here: vdarc writes them into the
  # dependency file, and rewrites the resource script on every run, so a
  # repacked payload recompiles the script and relinks the target.
  add_custom_command(OUTPUT ${rc_file}
    COMMAND ${packer} ${args}
    DEPENDS ${depends}
    DEPFILE ${depfile}
    COMMENT "Packing the payload of ${target} from ${payload_dir}"
    VERBATIM)
  target_sources(${target} PRIVATE ${rc_file})
  add_custom_target(${target}_payload DEPENDS ${rc_file})
endfunction()
