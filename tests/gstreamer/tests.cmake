# The GStreamer element in a pipeline of appsrc and appsink, loaded from the
# build tree; its output against libnoctavel's stream.
if(TARGET gstnoctavel)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(NOCTAVEL_GST_APP REQUIRED IMPORTED_TARGET gstreamer-app-1.0 gstreamer-video-1.0)
  noctavel_test(gstreamer_element_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/element_test.cpp
    LIBS noctavel_library PkgConfig::NOCTAVEL_GST_APP)
  add_dependencies(gstreamer_element_test gstnoctavel)
  # Its own registry; scanned in this process, so that a sanitizer build's
  # element loads into a process with the sanitizer runtime. GLib keeps its
  # type system for the process's life: no leak report.
  set_tests_properties(gstreamer_element_test PROPERTIES ENVIRONMENT
    "GST_PLUGIN_PATH=$<TARGET_FILE_DIR:gstnoctavel>;GST_REGISTRY=${CMAKE_CURRENT_BINARY_DIR}/gstreamer-test-registry.bin;GST_REGISTRY_FORK=no;ASAN_OPTIONS=detect_leaks=0")
endif()
