# The project file: every field read back bit for bit, every refusal of a damaged or hostile archive.
# GUI: the test pictures are encoded with Qt's writers.
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(LIBZIP_FOR_TESTS REQUIRED IMPORTED_TARGET libzip)
plotsnare_add_test(document_project_test GUI SOURCES document_project_test.cpp
  LIBS plotsnare_document PkgConfig::LIBZIP_FOR_TESTS ZLIB::ZLIB)
# PDF pages rendered as pictures. GUI: the test documents are drawn with Qt's PDF writer.
plotsnare_add_test(document_pdf_test GUI SOURCES document_pdf_test.cpp LIBS plotsnare_document ZLIB::ZLIB)
# The document without a window: what each change announces.
plotsnare_add_test(document_test SOURCES document_test.cpp LIBS plotsnare_document)
# The structure check before rendering: hostile documents written by the test, refused with a reason.
plotsnare_add_test(document_pdf_structure_test GUI SOURCES document_pdf_structure_test.cpp
  LIBS plotsnare_document ZLIB::ZLIB)
# Pages read and rendered by the helper process, within its limits.
plotsnare_add_test(document_pdf_process_test GUI SOURCES document_pdf_process_test.cpp
  LIBS plotsnare_document ZLIB::ZLIB)
add_dependencies(document_pdf_process_test plotsnare-pdf-page)
# The recovery files: the picture written once per picture, a failed write keeping the last good
# files, runs that ended told from live ones by their locks. GUI: the test pictures are encoded with Qt.
plotsnare_add_test(recovery_file_test GUI SOURCES recovery_file_test.cpp LIBS plotsnare_document)
