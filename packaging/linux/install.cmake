# Installed like any desktop program: the binary, its desktop entry, the icon at the sizes an
# icon theme looks for, the AppStream metainfo, a manual page, the licence and the changelog;
# and a Debian package of all of it.
include(GNUInstallDirs)

# A game's binary lives in games/ beside bin/, as Debian has it.
set(NABELO_GAMES_DIR games)

set(NABELO_APP_ID org.nabelo.Nabelo)
set(NABELO_ICON_SIZES 16 32 48 64 128)
set(icon_theme ${CMAKE_BINARY_DIR}/icons/hicolor)

add_executable(nabelo_icons ${CMAKE_CURRENT_LIST_DIR}/make_icons.cpp ${PROJECT_SOURCE_DIR}/src/assets/pictures.cpp)
target_include_directories(nabelo_icons PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(nabelo_icons PRIVATE Qt6::Gui)

set(icon_files)
foreach(size IN LISTS NABELO_ICON_SIZES)
  list(APPEND icon_files ${icon_theme}/${size}x${size}/apps/${NABELO_APP_ID}.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND nabelo_icons ${icon_theme} ${NABELO_APP_ID} ${NABELO_ICON_SIZES}
  DEPENDS nabelo_icons ${PROJECT_SOURCE_DIR}/src/assets/icon.xpm
  COMMENT "Scaling the program icon for the icon theme")
add_custom_target(nabelo_icon_files ALL DEPENDS ${icon_files})

# The manual page and the changelog go compressed, as a package's documentation does.
set(gzipped ${CMAKE_BINARY_DIR}/gzipped)
set(gzipped_files)
foreach(file nabelo.6 changelog)
  add_custom_command(OUTPUT ${gzipped}/${file}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${gzipped}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/${file} ${gzipped}/${file}
    COMMAND gzip -9nf ${gzipped}/${file}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${file})
  list(APPEND gzipped_files ${gzipped}/${file}.gz)
endforeach()
add_custom_target(nabelo_gzipped_files ALL DEPENDS ${gzipped_files})

install(TARGETS nabelo RUNTIME DESTINATION ${NABELO_GAMES_DIR})
# The entry starts the program by its installed path, which is known only at install time:
# games/ is not on every session's PATH.
install(CODE "set(entry_template \"${CMAKE_CURRENT_LIST_DIR}/${NABELO_APP_ID}.desktop.in\")
  set(games_dir \"\${CMAKE_INSTALL_PREFIX}/${NABELO_GAMES_DIR}\")
  set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/${NABELO_APP_ID}.desktop\")
  message(STATUS \"Installing: \${entry}\")
  configure_file(\${entry_template} \${entry} @ONLY)")
install(FILES ${gzipped}/nabelo.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${gzipped}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${NABELO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${icon_theme} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# make package: a .deb whose dependencies come from the libraries the binary links, plus the
# Japanese face every text of the game is set in.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nabelo)
set(CPACK_PACKAGE_VENDOR "Nabelo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Concentration against the computer on a strip of tiny cards")
set(CPACK_PACKAGE_DESCRIPTION "A Concentration game with a full deck of 52 cards, played against a
computer that remembers every card shown in a miss. The board is one strip
of tiny cards at the bottom of the desktop. All texts of the game are
Japanese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A copy where this build or its package installs the program keeps its record per user,
# whoever runs it, root included.
set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/forms/qt/desktop_paths.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "NABELO_INSTALL_FOLDERS=\"${CMAKE_INSTALL_PREFIX}/${NABELO_GAMES_DIR}:${CPACK_PACKAGING_INSTALL_PREFIX}/${NABELO_GAMES_DIR}\"")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Nabelo developers <developers@nabelo.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk")
# Message-box buttons in the desktop's language; the version dialog's Latin faces.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-liberation")
include(CPack)
