# The command-line tool: its I/O pieces directly, everything else through the
# real binary.
if(TARGET noctavel)
  noctavel_test(tool_io_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/y4m_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/resource_plan_test.cpp ${CMAKE_CURRENT_LIST_DIR}/frame_memory_test.cpp
    LIBS noctavel_tool_io)

  noctavel_test(noctavel_cli_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp ${CMAKE_CURRENT_LIST_DIR}/cli_errors_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/frame_size_cli_test.cpp ${CMAKE_CURRENT_LIST_DIR}/fingerprint_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tool_process.cpp
    LIBS noctavel_tool_io noctavel_memory_host PkgConfig::NOCTAVEL_FFMPEG)
  target_compile_definitions(noctavel_cli_test PRIVATE NOCTAVEL_BINARY="$<TARGET_FILE:noctavel>")
  add_dependencies(noctavel_cli_test noctavel)

  # Files as FFmpeg writes them, made by the ffmpeg command at test time.
  noctavel_test(noctavel_captures_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/captures_test.cpp ${CMAKE_CURRENT_LIST_DIR}/media_probe.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tool_process.cpp
    LIBS noctavel_tool_io PkgConfig::NOCTAVEL_FFMPEG)
  target_compile_definitions(noctavel_captures_test PRIVATE NOCTAVEL_BINARY="$<TARGET_FILE:noctavel>")
  add_dependencies(noctavel_captures_test noctavel)
endif()
