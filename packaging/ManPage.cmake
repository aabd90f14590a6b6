# Build step of one manual page: zelmar-convert's made from its --help and --version output, or a
# written one with the version and the list of formats (the output of FORMATS) filled in; then compressed
# as Debian installs them (gzip -9n).
#   cmake (-DPROGRAM=EXE -DSUMMARY=TEXT -DAWK=awk | -DSOURCE=PAGE.1 -DPROJECT_VERSION=V -DFORMATS=EXE)
#         -DOUTPUT=PAGE.1 -DGZIP=gzip -P ManPage.cmake
if(DEFINED PROGRAM)
    foreach(option help version)
        execute_process(COMMAND ${PROGRAM} --${option} RESULT_VARIABLE status OUTPUT_VARIABLE ${option}_text)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${PROGRAM} --${option} failed (${status})")
        endif()
    endforeach()
    string(STRIP "${version_text}" version_text)
    file(WRITE ${OUTPUT}.help "${help_text}")
    execute_process(COMMAND ${AWK} -v "version=${version_text}" -v "summary=${SUMMARY}"
                            -f ${CMAKE_CURRENT_LIST_DIR}/HelpToMan.awk ${OUTPUT}.help
                    OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
    file(REMOVE ${OUTPUT}.help)
    if(NOT status EQUAL 0)
        file(REMOVE ${OUTPUT})
        message(FATAL_ERROR "no manual page made from ${PROGRAM} --help")
    endif()
else()
    execute_process(COMMAND ${FORMATS} RESULT_VARIABLE status OUTPUT_VARIABLE FORMAT_LIST)
    if(NOT status EQUAL 0 OR FORMAT_LIST STREQUAL "")
        message(FATAL_ERROR "${FORMATS} gave no list of formats (${status})")
    endif()
    string(STRIP "${FORMAT_LIST}" FORMAT_LIST)
    configure_file(${SOURCE} ${OUTPUT} @ONLY)
endif()
execute_process(COMMAND ${GZIP} -9n -c ${OUTPUT} OUTPUT_FILE ${OUTPUT}.gz RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${GZIP} failed on ${OUTPUT}")
endif()
