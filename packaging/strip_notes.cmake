# Run by CPack on the staged files before it packs them: strip the
# .comment and .note sections (compiler versions, build notes) from the
# programs, as Debian's own packaging does; CPack's strip leaves them.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program IN LISTS programs)
  execute_process(
    COMMAND ${CPACK_TV_STRIP} --remove-section=.comment --remove-section=.note ${program}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip failed on ${program}")
  endif()
endforeach()
