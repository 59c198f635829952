noctavel_test(host_descriptor_test SOURCES plugin/descriptor_test.cpp LIBS noctavel_callbacks noctavel_memory_host)
noctavel_test(host_module_test SOURCES plugin/module_test.cpp LIBS noctavel_memory_host ${CMAKE_DL_LIBS})
target_compile_definitions(host_module_test PRIVATE NOCTAVEL_MODULE_PATH="$<TARGET_FILE:noctavel_module>")
add_dependencies(host_module_test noctavel_module)
