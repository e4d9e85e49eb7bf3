# The cost of one report through CBoundedWriteChannel's hand-off to its writer thread.
add_executable(bench_bounded_write ${CMAKE_CURRENT_LIST_DIR}/bounded_write_bench.cpp)
target_link_libraries(bench_bounded_write PRIVATE tolvex_core tolvex_warnings)
