# loader_add_image(<name> KERNEL <file> OUTPUT <file> [LOADER_ELF <file>] [MAP <file>]
#                  [RAM_MIB <MiB>]
#                  [DEPENDS <targets or files>...] [EXTRA_ARGS <mkimage args>...])
#
# Adds target <name>, which builds the image file OUTPUT from the raw kernel KERNEL
# with mkimage, linked against the target build's loader. LOADER_ELF and MAP keep the
# linked loader and its link map. RAM_MIB is the board's RAM from physical 0 (mkimage
# --ram, default 32), which the loader's memory map must fit. DEPENDS names what produces
# KERNEL when another target makes it; EXTRA_ARGS go to mkimage before the file names
# (e.g. --eos).
# As with CMake's own commands, a relative KERNEL is taken from the calling directory's
# source folder, and relative outputs go to its binary folder.
#
# Included by the loader's host build; a project that takes the loader in with
# add_subdirectory() calls loader_add_image() from anywhere after that.
include_guard(GLOBAL)

if(NOT DEFINED TARGET_LOADER_LIB)
  message(FATAL_ERROR "LoaderImage.cmake belongs to the loader's host build: take the loader "
                      "in with add_subdirectory() and call loader_add_image() after that")
endif()
# What mkimage links by default, so that an image is built again when the loader changes;
# kept globally since the function runs in its callers' directories.
set_property(GLOBAL PROPERTY LOADER_IMAGE_INPUTS
  ${TARGET_LOADER_LDSCRIPT} ${TARGET_CONSOLE_LIB} ${TARGET_LOADER_LIB} ${TARGET_DECODER_LIB})

function(loader_add_image name)
  cmake_parse_arguments(PARSE_ARGV 1 IMG "" "KERNEL;OUTPUT;LOADER_ELF;MAP;RAM_MIB" "DEPENDS;EXTRA_ARGS")
  if(IMG_UNPARSED_ARGUMENTS)
    list(JOIN IMG_UNPARSED_ARGUMENTS " " stray)
    message(FATAL_ERROR "loader_add_image(${name}): unknown arguments: ${stray}")
  endif()
  # An empty list after DEPENDS or EXTRA_ARGS is fine; any other keyword without its value is not.
  set(missing ${IMG_KEYWORDS_MISSING_VALUES})
  list(REMOVE_ITEM missing DEPENDS EXTRA_ARGS)
  if(missing)
    list(JOIN missing " " missing)
    message(FATAL_ERROR "loader_add_image(${name}): no value after ${missing}")
  endif()
  if(NOT IMG_KERNEL OR NOT IMG_OUTPUT)
    message(FATAL_ERROR "loader_add_image(${name}): KERNEL and OUTPUT are required")
  endif()
  get_filename_component(IMG_KERNEL "${IMG_KERNEL}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(var OUTPUT LOADER_ELF MAP)
    if(IMG_${var})
      get_filename_component(IMG_${var} "${IMG_${var}}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
    endif()
  endforeach()

  set(outputs ${IMG_OUTPUT})
  set(args ${IMG_EXTRA_ARGS})
  if(IMG_RAM_MIB)
    list(APPEND args --ram ${IMG_RAM_MIB})
  endif()
  if(IMG_LOADER_ELF)
    list(APPEND outputs ${IMG_LOADER_ELF})
    list(APPEND args --loader-elf ${IMG_LOADER_ELF})
  endif()
  if(IMG_MAP)
    list(APPEND outputs ${IMG_MAP})
    list(APPEND args --map ${IMG_MAP})
  endif()
  set(dirs)
  foreach(out IN LISTS outputs)
    get_filename_component(dir ${out} DIRECTORY)
    list(APPEND dirs ${dir})
  endforeach()
  list(REMOVE_DUPLICATES dirs)

  get_property(loader_inputs GLOBAL PROPERTY LOADER_IMAGE_INPUTS)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dirs}
    COMMAND mkimage ${args} ${IMG_KERNEL} ${IMG_OUTPUT}
    DEPENDS mkimage target_build ${IMG_KERNEL} ${IMG_DEPENDS} ${loader_inputs}
    COMMENT "Building loader image ${IMG_OUTPUT}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${outputs})
endfunction()
