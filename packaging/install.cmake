# Desktop integration (menu entry, AppStream metainfo, application icons) and the Debian package.
# Include from the top-level CMakeLists.txt after the targets are defined, so that CPack packs
# every install rule.
include(GNUInstallDirs)

# The AppStream component id; the desktop entry and the metainfo file are named after it.
set(PLOTSNARE_APP_ID org.example.plotsnare)
set(PLOTSNARE_ICON_SIZES 16 24 32 48 64 128 256)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/${PLOTSNARE_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${PLOTSNARE_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../resources/plotsnare.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Pre-rendered from resources/plotsnare.svg, so that building needs no SVG renderer:
#   rsvg-convert -w N -h N resources/plotsnare.svg -o packaging/icons/N/plotsnare.png
foreach(size IN LISTS PLOTSNARE_ICON_SIZES)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/icons/${size}/plotsnare.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
# The project file type (*.plotsnare) and its icon.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/${PLOTSNARE_APP_ID}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../resources/plotsnare.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes
  RENAME application-x-plotsnare-project.svg)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/plotsnare)

# cpack -G DEB  →  plotsnare_<version>_<arch>.deb
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plotsnare)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Plotsnare developers")
set(CPACK_PACKAGE_CONTACT "The Plotsnare developers <plotsnare@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://plotsnare.example)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read the numbers off a picture of an X-Y chart")
# One paragraph, wrapped for the package control file.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Plotsnare turns a picture of a chart back into numbers. Import a JPEG, PNG or"
  "BMP picture of a chart, mark two reference points on each axis and click along"
  "the curves: every click becomes a data point in chart units, kept in named,"
  "coloured lines. The lines are exported as CSV files, and the picture can be"
  "saved with the axes and points drawn on it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Plotsnare developers <plotsnare@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps finds the linked libraries (Qt, libjpeg, libpng); Qt loads the SVG icon engine and
# the display platform plugins at run time, which no linker dependency reveals.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Detect Axes reads the labels with Tesseract's English data, which no library dependency brings.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, qt6-qpa-plugins, tesseract-ocr-eng")
# The designed faces: a metric-compatible Tahoma when present, DejaVu Sans otherwise.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, fonts-dejavu-core")
include(CPack)
