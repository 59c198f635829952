# The noctavel command-line tool: CLI11 for the options, FFmpeg's libraries
# for containers, libpng for the demo's picture.
find_package(CLI11 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(NOCTAVEL_FFMPEG REQUIRED IMPORTED_TARGET GLOBAL libavformat libavcodec libavutil libswscale
                  libswresample)
find_package(PNG REQUIRED)
find_package(Threads REQUIRED)

# Readers, writers and conversions, apart from the engine (the tests use them).
add_library(noctavel_tool_io STATIC
  ${CMAKE_CURRENT_LIST_DIR}/video_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/y4m_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/y4m_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ycraw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/video_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ffmpeg_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ffmpeg_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ffmpeg_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_pass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resource_plan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skip_bytes.cpp)
target_include_directories(noctavel_tool_io PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(noctavel_tool_io PUBLIC noctavel_headers noctavel_convert PRIVATE noctavel_base PkgConfig::NOCTAVEL_FFMPEG PNG::PNG)

add_executable(noctavel
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/segment_runner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_ahead.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_scheduler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ordered_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/demo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fingerprint.cpp)
target_link_libraries(noctavel PRIVATE noctavel_tool_io noctavel_pipeline CLI11::CLI11 Threads::Threads)
target_compile_definitions(noctavel PRIVATE NOCTAVEL_VERSION="${PROJECT_VERSION}")
