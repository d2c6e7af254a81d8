# Compiler settings shared by every target of the project.

if(VARDECK_SANITIZE)
  # Applied to everything (the test framework included) so that the runtime
  # checks see consistent code on both sides of every call.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VARDECK_TSAN)
  # The threads of extraction and of vdarc's packing under the race checker
  # (preset tsan); like the sanitizers above, for everything, and not
  # together with them.
  if(VARDECK_SANITIZE)
    message(FATAL_ERROR "VARDECK_TSAN and VARDECK_SANITIZE do not go together")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# vardeck_defaults(<target>): warnings as errors and the include root for a
# target made of the project's own code (not for third-party code).
#
# On Windows every function and data object also gets a section of its own,
# so that the linker can drop what the shipped executable never uses
# (--gc-sections, see launcher/CMakeLists.txt). Libraries are also compiled
# for link-time optimisation, as fat objects that hold machine code beside
# the compiler's intermediate form: the shipped launcher links with -flto
# (vardeck_shipped_launcher), every other binary with -fno-lto, which takes
# the machine code as it is and links as fast as without.
function(vardeck_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(WIN32)
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
      target_compile_options(${target} PRIVATE -flto -ffat-lto-objects)
    else()
      # No link time in the PE header: the same sources give the same bytes.
      target_link_options(${target} PRIVATE -fno-lto -Wl,--no-insert-timestamp)
    endif()
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_features(${target} PUBLIC cxx_std_17)
endfunction()
