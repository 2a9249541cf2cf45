# The zip of the deployed folder and the installer, from the list deploy.cmake wrote.
# The binaries go in stripped: the build folder keeps its symbols for debugging.
# cmake -DDIR=... -DVERSION=... -DSTRIP=... -DNSIS_SCRIPT=... -DMAKENSIS=... -P package.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${DIR}/deployed.txt" files)
set(top "Nabelo-${VERSION}")
set(stage "${DIR}/package/${top}")
file(REMOVE_RECURSE "${DIR}/package")
set(install_lines)
set(uninstall_lines)
set(folders)
foreach(f IN LISTS files)
  get_filename_component(sub "${f}" DIRECTORY)
  file(MAKE_DIRECTORY "${stage}/${sub}")
  file(COPY_FILE "${DIR}/${f}" "${stage}/${f}")
  if(f MATCHES "\\.(exe|dll)$")
    execute_process(COMMAND "${STRIP}" --strip-unneeded "${stage}/${f}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot strip ${f}")
    endif()
  endif()
  string(REPLACE "/" "\\" win "${f}")
  if(sub AND NOT sub IN_LIST folders)
    list(APPEND folders "${sub}")
    string(REPLACE "/" "\\" winsub "${sub}")
    list(APPEND install_lines "  CreateDirectory \"$INSTDIR\\${winsub}\"")
  endif()
  list(APPEND install_lines "  File \"/oname=$INSTDIR\\${win}\" \"${stage}/${f}\"")
  list(APPEND uninstall_lines "  Delete \"$INSTDIR\\${win}\"")
endforeach()
foreach(sub IN LISTS folders)
  string(REPLACE "/" "\\" winsub "${sub}")
  list(APPEND uninstall_lines "  RMDir \"$INSTDIR\\${winsub}\"")
endforeach()

set(zip "${DIR}/nabelo-${VERSION}-windows-x64.zip")
file(REMOVE "${zip}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${zip}" --format=zip "${top}"
                WORKING_DIRECTORY "${DIR}/package" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot write ${zip}")
endif()

list(JOIN install_lines "\n" install_text)
list(JOIN uninstall_lines "\n" uninstall_text)
file(WRITE "${DIR}/package/files.nsh" "!macro NABELO_INSTALL_FILES\n${install_text}\n!macroend\n"
           "!macro NABELO_UNINSTALL_FILES\n${uninstall_text}\n!macroend\n")
# The installer's licence page: the program's notice, then what it ships with.
file(READ "${stage}/LICENSE.txt" notice)
file(READ "${stage}/licenses/README.txt" shipped)
file(WRITE "${DIR}/package/licence.txt" "${notice}\r\n${shipped}")
execute_process(COMMAND "${MAKENSIS}" -V2 -INPUTCHARSET UTF8 "-DVERSION=${VERSION}"
                        "-DLICENCE_PAGE=${DIR}/package/licence.txt"
                        "-DFILES=${DIR}/package/files.nsh" "-DICON=${DIR}/nabelo.ico"
                        "-DOUTFILE=${DIR}/nabelo-${VERSION}-setup.exe" "${NSIS_SCRIPT}"
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "makensis failed")
endif()
