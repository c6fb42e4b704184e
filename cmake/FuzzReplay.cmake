# Runs a fuzz replay with its temporary folders pointed at an empty folder of its own and
# fails when the replay fails or leaves anything there.
# cmake -DREPLAY=<program> -DTARGET=<name> -DWORK=<folder> -DCORPUS=<dir> -DCRASHES=<dir> -P FuzzReplay.cmake
# Qt's runtime folder is not the replay's to clean up: it gets one of its own.
file(REMOVE_RECURSE "${WORK}" "${WORK}-runtime")
file(MAKE_DIRECTORY "${WORK}" "${WORK}-runtime")
file(CHMOD "${WORK}-runtime" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${WORK} VESK_FUZZ_SCRATCH=${WORK} XDG_RUNTIME_DIR=${WORK}-runtime ${REPLAY} ${TARGET} ${CORPUS} ${CRASHES}
                RESULT_VARIABLE rc)
file(GLOB left LIST_DIRECTORIES true "${WORK}/*" "${WORK}/.*")
file(REMOVE_RECURSE "${WORK}" "${WORK}-runtime")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "replay failed: ${rc}")
endif()
if(left)
  message(FATAL_ERROR "replay left temporary files behind: ${left}")
endif()
