# SPDX-License-Identifier: MIT
# Run by CPack once the packages' files are staged: strips the program as
# Debian's packaging tools strip an executable.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER staged INCLUDE REGEX "/bin/marivell$")
if(NOT staged)
  message(FATAL_ERROR "no staged bin/marivell below ${CPACK_TEMPORARY_INSTALL_DIRECTORY} to strip")
endif()
foreach(program ${staged})
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note --strip-unneeded ${program}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
