noctavel_test(base_plane_geometry_test SOURCES base/plane_geometry_test.cpp LIBS noctavel_base)
noctavel_test(base_rcp_estimate_test SOURCES base/rcp_estimate_test.cpp LIBS noctavel_base)
# The legacy and scalar estimates need SSE: on i686 the test runs on
# processors with SSE only.
noctavel_isa(SSE base/rcp_estimate_test.cpp)
