# add_link_description(<target> <source .ld.S> <output name>)
#
# Target build: preprocesses a link description into ${CMAKE_CURRENT_BINARY_DIR}/<output
# name>, so that it takes its addresses from boot/layout.h, and adds <target> for it.
function(add_link_description target source output)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${output})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_C_COMPILER} -E -P -x assembler-with-cpp -I${PROJECT_SOURCE_DIR}
            ${CMAKE_CURRENT_SOURCE_DIR}/${source} -o ${out}
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/boot/layout.h
    COMMENT "Preprocessing ${output}")
  add_custom_target(${target} ALL DEPENDS ${out})
endfunction()
