# CTest's test of the loader as a subdirectory: the project in outside/ takes it in with
# add_subdirectory(), without a language of its own, and builds an image of its kernel
# through relative paths; the image boots to that kernel on the board the project built.
# A stray argument to loader_add_image() must then stop a configure.
#   cmake -DLOADER=<loader source> -DFIXTURE=<outside/> -DWORK=<dir> -DGENERATOR=<generator>
#         [-DMAKE_PROGRAM=<program>] -DJOBS=<n> -P this
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

set(build ${WORK}/build)
file(REMOVE_RECURSE ${WORK})
set(configure ${CMAKE_COMMAND} -S ${FIXTURE} -B ${build} -G ${GENERATOR})
if(MAKE_PROGRAM)
  list(APPEND configure -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
run("configuring the outside project" ${configure} -DKLOADER_SOURCE_DIR=${LOADER})
run("building the outside project" ${CMAKE_COMMAND} --build ${build} -j ${JOBS})

foreach(file outside.img outside-loader.elf outside-loader.map)
  if(NOT EXISTS ${build}/images/${file})
    message(FATAL_ERROR "embed: ${file} is not in ${build}/images, where its relative path "
                        "puts it")
  endif()
endforeach()
# The loader's tests and benchmark are its own: a project that takes it in builds neither.
foreach(file kloader/bench kloader/kernel/reference.bin)
  if(EXISTS ${build}/${file})
    message(FATAL_ERROR "embed: the outside project built ${file}")
  endif()
endforeach()

boot(${build}/kloader/board/board ${build}/images/outside.img "\nend: kernel: " --stop-at-kernel)

execute_process(COMMAND ${configure} -DOUTSIDE_STRAY_ARGUMENT=ON
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0 OR NOT out MATCHES "unknown arguments: KERNL other.bin")
  message(FATAL_ERROR "embed: a stray argument to loader_add_image() did not stop the "
                      "configure (${result}):\n${out}")
endif()
