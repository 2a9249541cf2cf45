# The Windows program: GUI subsystem, icon, manifest and version from a resource script, and
# a runnable folder beside nabelo.exe. The package target makes the zip and the installer.
set(NABELO_QT_MINGW "" CACHE PATH "The Qt for mingw the program is deployed with")
if(NOT NABELO_QT_MINGW)
  get_filename_component(NABELO_QT_MINGW "${Qt6_DIR}/../../.." ABSOLUTE)
endif()
find_program(NABELO_CONVERT convert REQUIRED)
find_program(NABELO_MAKENSIS makensis)
set(NABELO_QM "/usr/share/qt6/translations/qtbase_ja.qm" CACHE FILEPATH "Qt's Japanese translation")

set_target_properties(nabelo PROPERTIES WIN32_EXECUTABLE ON)

# The icon Explorer and the Start menu show: the 32 x 32 picture and its larger scalings,
# without smoothing, and the 16 x 16 one drawn for that size, where a scaling loses the cards.
set(NABELO_ICO ${CMAKE_CURRENT_BINARY_DIR}/nabelo.ico)
set(icon_xpm ${PROJECT_SOURCE_DIR}/src/assets/icon.xpm)
set(icon_16_xpm ${CMAKE_CURRENT_LIST_DIR}/icon_16.xpm)
add_custom_command(OUTPUT ${NABELO_ICO}
  COMMAND ${NABELO_CONVERT} ${icon_xpm} -filter point
          ( -clone 0 -resize 48x48 ) ( -clone 0 -resize 256x256 ) ${icon_16_xpm}
          ${NABELO_ICO}
  DEPENDS ${icon_xpm} ${icon_16_xpm}
  COMMENT "Making the program icon for Windows"
  VERBATIM)
add_custom_target(nabelo_ico DEPENDS ${NABELO_ICO})

string(REPLACE "." "," NABELO_VERSION_COMMAS "${PROJECT_VERSION}.0")
set(NABELO_VERSION_QUAD "${PROJECT_VERSION}.0")
set(NABELO_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/nabelo.exe.manifest)
configure_file(${CMAKE_CURRENT_LIST_DIR}/nabelo.exe.manifest ${NABELO_MANIFEST} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/nabelo.rc ${CMAKE_CURRENT_BINARY_DIR}/nabelo.rc @ONLY)
target_sources(nabelo PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/nabelo.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/nabelo.rc PROPERTIES
  OBJECT_DEPENDS "${NABELO_ICO};${NABELO_MANIFEST}")
add_dependencies(nabelo nabelo_ico)
# The C runtime is linked in; libstdc++, libgcc and winpthread come as DLLs, like Qt's own.
set(mingw_dlls)
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(found_dir "${found}" DIRECTORY)
  list(APPEND mingw_dlls "${found_dir}")
endforeach()
list(REMOVE_DUPLICATES mingw_dlls)
# The folders to look for DLLs in, "|"-separated: a list would not survive the command line.
list(JOIN mingw_dlls "|" mingw_dlls)

# The Debian source the Qt for mingw was built from: as its build noted it, else that of the
# host's Qt, which the build takes its version from.
if(EXISTS "${NABELO_QT_MINGW}/debian-source")
  file(STRINGS "${NABELO_QT_MINGW}/debian-source" NABELO_QT_SOURCE LIMIT_COUNT 1)
else()
  execute_process(COMMAND dpkg-query -W "-f=\${source:Version}" qt6-base-dev
                  OUTPUT_VARIABLE NABELO_QT_SOURCE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(NOT NABELO_QT_SOURCE MATCHES "^6\\.4\\.2")
  message(FATAL_ERROR "cannot tell which qt6-base source the Qt for mingw was built from")
endif()

add_custom_command(TARGET nabelo POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:nabelo> -DQT=${NABELO_QT_MINGW}
          -DOBJDUMP=${CMAKE_OBJDUMP} "-DSEARCH=${NABELO_QT_MINGW}/bin|${mingw_dlls}"
          -DQM=${NABELO_QM} -DQT_CONF=${CMAKE_CURRENT_LIST_DIR}/qt.conf
          -DLICENCE=${PROJECT_SOURCE_DIR}/LICENSE -DQT_SOURCE=${NABELO_QT_SOURCE}
          -DLICENCE_NOTE=${CMAKE_CURRENT_LIST_DIR}/licenses.txt.in
          -P ${CMAKE_CURRENT_LIST_DIR}/deploy.cmake
  COMMENT "Laying out the Windows folder beside nabelo.exe"
  VERBATIM)

if(NABELO_MAKENSIS)
  add_custom_target(nabelo_windows_package
    COMMAND ${CMAKE_COMMAND} -DDIR=$<TARGET_FILE_DIR:nabelo> -DVERSION=${PROJECT_VERSION}
            -DSTRIP=${CMAKE_STRIP} -DNSIS_SCRIPT=${CMAKE_CURRENT_LIST_DIR}/nabelo.nsi -DMAKENSIS=${NABELO_MAKENSIS}
            -P ${CMAKE_CURRENT_LIST_DIR}/package.cmake
    DEPENDS nabelo
    COMMENT "Packing the zip and the installer"
    VERBATIM)
endif()
