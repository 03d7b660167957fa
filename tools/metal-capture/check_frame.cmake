# Runs one renderer frame on the simulated Metal and compares its command log with the golden.
execute_process(COMMAND ${TOOL} --frame OUTPUT_VARIABLE log RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "metal-capture --frame failed (${status})")
endif()
file(READ ${GOLDEN} golden)
if(NOT log STREQUAL golden)
  message(FATAL_ERROR "the frame's command log differs from ${GOLDEN}; it is now:\n${log}")
endif()
