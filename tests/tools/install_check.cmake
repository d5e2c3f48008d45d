# Installs the build into PREFIX, then renders one scene with the installed
# renderer from the installed driver; fails unless the frame is written, on
# the path the renderer draws by default.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()
foreach(f ${DRI_DIR}/hx40_dri.so bin/vorn_render bin/vorn_info)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "${f} was not installed")
  endif()
endforeach()
execute_process(COMMAND ${PREFIX}/bin/vorn_render --driver ${PREFIX}/${DRI_DIR} --scene clear --size 16x16
                        --out ${PREFIX}/frames
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS ${PREFIX}/frames/clear.png)
  message(FATAL_ERROR "the installed renderer failed (${rc}):\n${out}\n${err}")
endif()
string(FIND "${out}" "GL_RENDERER: Vorn" found)
if(found EQUAL -1)
  message(FATAL_ERROR "the installed driver did not answer:\n${out}")
endif()
# Without --path the renderer draws on the hardware path of a chip the
# device's 3D model runs (Sandybridge by default).
string(FIND "${out}" "by the hardware path" found)
if(found EQUAL -1)
  message(FATAL_ERROR "the renderer did not draw on the hardware path:\n${out}")
endif()
