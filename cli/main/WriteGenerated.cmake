# SPDX-License-Identifier: GPL-2.0-or-later
# Writes OUTPUT from `TOOL generate WHAT`, replacing it only once the tool has succeeded, so that
# a failed run leaves no half-written page or completion.
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${TOOL} generate ${WHAT} OUTPUT_FILE ${OUTPUT}.tmp RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "${TOOL} generate ${WHAT} failed (${status})")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
