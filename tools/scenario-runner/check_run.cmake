# Runs the scenario runner once and checks its exit status and output.
# -DRUNNER=<exe> -DSCENARIO=<file> -DSTATUS=<expected exit status> -DEXPECT=<regular expression>
execute_process(COMMAND ${RUNNER} ${SCENARIO} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}\n${all}")
endif()
if(NOT all MATCHES "${EXPECT}")
  message(FATAL_ERROR "output does not match \"${EXPECT}\"\n${all}")
endif()
if(all MATCHES "Sanitizer|runtime error:")
  message(FATAL_ERROR "sanitizer report\n${all}")
endif()
