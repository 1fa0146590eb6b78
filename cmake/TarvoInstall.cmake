# Where `cmake --install build --prefix P` (and the Debian package, with P =
# /usr) puts the program: P/bin/wintarvo, the window module in
# P/lib/wintarvo, the screen fonts and toolbar pictures in P/share/wintarvo with the sample
# application in P/share/wintarvo/demo, the README in P/share/doc/wintarvo.
# The program finds them from its own place (app/installed_files.h).
set(TARVO_INSTALL_MODULE_DIR lib/wintarvo)
set(TARVO_INSTALL_DATA_DIR share/wintarvo)

install(TARGETS wintarvo RUNTIME DESTINATION bin)
install(TARGETS tarvo_window LIBRARY DESTINATION ${TARVO_INSTALL_MODULE_DIR})
# The screen fonts made at build time beside the program (host/fonts).
install(DIRECTORY ${PROJECT_BINARY_DIR}/app/ DESTINATION ${TARVO_INSTALL_DATA_DIR}
        FILES_MATCHING PATTERN "*.fnt" PATTERN "CMakeFiles" EXCLUDE)
# The toolbar's pictures (with the alternative set in alt/), kept in git.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/window/toolbar/ DESTINATION ${TARVO_INSTALL_DATA_DIR}/toolbar
        FILES_MATCHING PATTERN "*.xpm")
# The sample application as it is kept in git, never what a run left in demo/.
file(GLOB tarvo_demo_files CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/demo/*.cmd ${PROJECT_SOURCE_DIR}/demo/*.keys ${PROJECT_SOURCE_DIR}/demo/*.rvf
     ${PROJECT_SOURCE_DIR}/demo/*.hlp ${PROJECT_SOURCE_DIR}/demo/*.grd ${PROJECT_SOURCE_DIR}/demo/init5w)
install(FILES ${tarvo_demo_files} DESTINATION ${TARVO_INSTALL_DATA_DIR}/demo)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/wintarvo)
