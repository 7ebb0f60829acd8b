# Writes nginx's charset map of one code page, as the program prints it.
#   cmake -DPROGRAM=<boardbook2html> -DCODE_PAGE=<N> -DOUTPUT=<file>
#         -P charset_map.cmake
execute_process(COMMAND "${PROGRAM}" --print-charset-map "${CODE_PAGE}"
                OUTPUT_FILE "${OUTPUT}.new" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.new")
  message(FATAL_ERROR "${PROGRAM} --print-charset-map ${CODE_PAGE}: ${status}")
endif()
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
