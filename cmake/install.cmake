# `cmake --install` lays out an app that stands on its own: the program with its web extension
# and its resources (the sidecar package, the GraphiQL files bundles embed) under
# lib/velquor-apidravin, a link to the program in bin, the desktop entry and the icons. The build
# tree links the sidecar sources for speed of development; the install copies them.
set(VELQUOR_APP_DIR lib/velquor-apidravin)
set(VELQUOR_INSTALL_RESOURCES ${VELQUOR_APP_DIR}/resources/build-resources)

install(TARGETS velquor-apidravin RUNTIME DESTINATION ${VELQUOR_APP_DIR})
install(TARGETS app_web_extension LIBRARY DESTINATION ${VELQUOR_APP_DIR}/web-extensions)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sidecar/ DESTINATION ${VELQUOR_INSTALL_RESOURCES}/sidecar
        PATTERN __pycache__ EXCLUDE
        PATTERN tests EXCLUDE)
install(DIRECTORY ${PROJECT_BINARY_DIR}/resources/build-resources/graphiql/
        DESTINATION ${VELQUOR_INSTALL_RESOURCES}/graphiql)
foreach(size 32x32 128x128 256x256)
  set(icon ${size}.png)
  if(size STREQUAL 256x256)
    set(icon 128x128@2x.png)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/config/icons/${icon}
          DESTINATION share/icons/hicolor/${size}/apps RENAME velquor-apidravin.png)
endforeach()

install(CODE "set(VELQUOR_APP_DIR \"${VELQUOR_APP_DIR}\")
set(VELQUOR_INSTALL_RESOURCES \"${VELQUOR_INSTALL_RESOURCES}\")
set(VELQUOR_DESKTOP_TEMPLATE \"${PROJECT_SOURCE_DIR}/config/velquor-apidravin.desktop.in\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_links.cmake)
