# The settings window's button and key forwarding, and the layer over the
# Windows calls it makes: the real calls on Windows, a recording stand-in
# elsewhere.
target_sources(noctavel_plugin PRIVATE ${CMAKE_CURRENT_LIST_DIR}/settings_window.cpp)
noctavel_isa(SCALAR ${CMAKE_CURRENT_LIST_DIR}/settings_window.cpp)
if(WIN32)
  target_sources(noctavel_plugin PRIVATE ${CMAKE_CURRENT_LIST_DIR}/win_api_windows.cpp)
  noctavel_isa(SCALAR ${CMAKE_CURRENT_LIST_DIR}/win_api_windows.cpp)
  target_link_libraries(noctavel_plugin PUBLIC user32 gdi32)
else()
  target_sources(noctavel_plugin PRIVATE ${CMAKE_CURRENT_LIST_DIR}/win_api_recording.cpp)
  noctavel_isa(SCALAR ${CMAKE_CURRENT_LIST_DIR}/win_api_recording.cpp)
endif()
