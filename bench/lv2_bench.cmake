# The LV2 plug-in's run against the VST 2 module's processReplacing (included from
# bench/CMakeLists.txt when the LV2 plug-in is built).
add_executable(tf_lv2_bench ${CMAKE_CURRENT_LIST_DIR}/lv2_bench.cpp)
target_link_libraries(tf_lv2_bench PRIVATE tf_host benchmark::benchmark ${CMAKE_DL_LIBS})
target_include_directories(tf_lv2_bench SYSTEM PRIVATE ${TF_LV2_INCLUDE_DIR})
target_compile_definitions(tf_lv2_bench PRIVATE "TF_MODULE_PATH=\"$<TARGET_FILE:TempoFlanger>\""
                                                "TF_LV2_BINARY=\"$<TARGET_FILE:tf_lv2>\"")
add_dependencies(tf_lv2_bench TempoFlanger tf_lv2_bundle)
tf_strict(tf_lv2_bench)
