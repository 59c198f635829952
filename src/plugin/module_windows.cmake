# Windows-only properties of the plug-in module: noctavel.auf, a DLL that the
# host loads by file name and asks for one export.
#
# - The name: no "lib" prefix, the host's ".auf" suffix; the file lands at the
#   top of the build folder.
# - The export table: exactly the undecorated GetFilterTable, fixed by the
#   .def file; --kill-at strips any stdcall "@n" decoration.
# - The C and C++ runtimes are linked in (-static): the module needs no DLL
#   beside the ones every Windows has (KERNEL32, USER32, GDI32, msvcrt), so a
#   user installs one file.
# - The module in the build folder keeps its symbols for the checks of
#   scripts/stages/30-auf.sh; the copy that ships is stripped there.
set_target_properties(noctavel_module PROPERTIES
  OUTPUT_NAME noctavel
  PREFIX ""
  SUFFIX ".auf"
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/import)
target_sources(noctavel_module PRIVATE ${CMAKE_CURRENT_LIST_DIR}/noctavel.def)
target_link_options(noctavel_module PRIVATE
  -static
  -static-libgcc
  -static-libstdc++
  -Wl,--kill-at
  -Wl,--no-undefined)
