
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/src/add_frame.cpp" "src/CMakeFiles/tormel_objects.dir/add_frame.cpp.o" "gcc" "src/CMakeFiles/tormel_objects.dir/add_frame.cpp.o.d"
  "/work/main/src/codec_config.cpp" "src/CMakeFiles/tormel_objects.dir/codec_config.cpp.o" "gcc" "src/CMakeFiles/tormel_objects.dir/codec_config.cpp.o.d"
  "/work/main/src/codec_list.cpp" "src/CMakeFiles/tormel_objects.dir/codec_list.cpp.o" "gcc" "src/CMakeFiles/tormel_objects.dir/codec_list.cpp.o.d"
  "/work/main/src/open_output.cpp" "src/CMakeFiles/tormel_objects.dir/open_output.cpp.o" "gcc" "src/CMakeFiles/tormel_objects.dir/open_output.cpp.o.d"
  "/work/main/src/rational.cpp" "src/CMakeFiles/tormel_objects.dir/rational.cpp.o" "gcc" "src/CMakeFiles/tormel_objects.dir/rational.cpp.o.d"
  "/work/main/src/text.cpp" "src/CMakeFiles/tormel_objects.dir/text.cpp.o" "gcc" "src/CMakeFiles/tormel_objects.dir/text.cpp.o.d"
  "/work/main/src/tormel.cpp" "src/CMakeFiles/tormel_objects.dir/tormel.cpp.o" "gcc" "src/CMakeFiles/tormel_objects.dir/tormel.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
