# CMake generated Testfile for 
# Source directory: /work/main/tests
# Build directory: /work/main/build/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/build/tests/tormel_tests[1]_include.cmake")
add_test(exports_only_interface "/usr/bin/cmake" "-DLIB=/work/main/build/src/libtormel.so.7.0.0" "-P" "/work/main/tests/check_exports.cmake")
set_tests_properties(exports_only_interface PROPERTIES  _BACKTRACE_TRIPLES "/work/main/tests/CMakeLists.txt;20;add_test;/work/main/tests/CMakeLists.txt;0;")
add_test(c_host_dlopen "/work/main/build/tests/c_host_dlopen" "/work/main/build/src/libtormel.so.7.0.0")
set_tests_properties(c_host_dlopen PROPERTIES  _BACKTRACE_TRIPLES "/work/main/tests/CMakeLists.txt;30;add_test;/work/main/tests/CMakeLists.txt;0;")
