# CTest's install test: installs the build to a fresh prefix and builds the demo kernel's
# image with the installed mkimage, which must link the archives installed beside it and
# nothing from the build tree; the image boots on the installed board to the demo kernel's
# line, which says whether the kernel arrived intact.
#   cmake -DBUILD=<build tree> -DWORK=<dir> -DBINDIR=<bin dir> -DDATADIR=<data dir>
#         -DKERNEL=<raw kernel> -P this
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
run("installing" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
run("the installed mkimage" ${prefix}/${BINDIR}/mkimage --map ${WORK}/demo.map ${KERNEL}
    ${WORK}/demo.img)

file(STRINGS ${WORK}/demo.map loaded REGEX "^LOAD ")
set(expected)
foreach(lib libconsole.a libloader.a liblzmadec.a)
  list(APPEND expected "LOAD ${prefix}/${DATADIR}/${lib}")
endforeach()
list(APPEND expected "LOAD payload.o")
if(NOT loaded STREQUAL expected)
  string(REPLACE ";" "\n  " loaded "${loaded}")
  message(FATAL_ERROR "embed: the installed mkimage did not link the installed archives:\n  "
                      "${loaded}")
endif()

boot(${prefix}/${BINDIR}/board ${WORK}/demo.img "\n  \\| demo kernel: [^\n]* ok\n")
