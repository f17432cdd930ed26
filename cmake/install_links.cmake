# Runs at install time, when the prefix is known: the interpreter link the shell starts the
# sidecar with, the program's link in bin, and the desktop entry naming the installed program.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

file(MAKE_DIRECTORY "${root}/${VELQUOR_INSTALL_RESOURCES}/python/bin")
file(CREATE_LINK /usr/bin/python3 "${root}/${VELQUOR_INSTALL_RESOURCES}/python/bin/python3.14"
     SYMBOLIC)
file(MAKE_DIRECTORY "${root}/bin")
file(CREATE_LINK "../${VELQUOR_APP_DIR}/velquor-apidravin" "${root}/bin/velquor-apidravin"
     SYMBOLIC)
message(STATUS "Installing: ${root}/bin/velquor-apidravin")

# Exec takes the path in double quotes, with the characters the entry format escapes there.
set(exe "${CMAKE_INSTALL_PREFIX}/bin/velquor-apidravin")
string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\\\\\1" quoted "${exe}")
file(READ "${VELQUOR_DESKTOP_TEMPLATE}" entry)
string(REPLACE "@EXECUTABLE@" "\"${quoted}\"" entry "${entry}")
file(WRITE "${root}/share/applications/velquor-apidravin.desktop" "${entry}")
message(STATUS "Installing: ${root}/share/applications/velquor-apidravin.desktop")
