file(REMOVE_RECURSE
  "CMakeFiles/tormel_objects.dir/add_frame.cpp.o"
  "CMakeFiles/tormel_objects.dir/add_frame.cpp.o.d"
  "CMakeFiles/tormel_objects.dir/codec_config.cpp.o"
  "CMakeFiles/tormel_objects.dir/codec_config.cpp.o.d"
  "CMakeFiles/tormel_objects.dir/codec_list.cpp.o"
  "CMakeFiles/tormel_objects.dir/codec_list.cpp.o.d"
  "CMakeFiles/tormel_objects.dir/open_output.cpp.o"
  "CMakeFiles/tormel_objects.dir/open_output.cpp.o.d"
  "CMakeFiles/tormel_objects.dir/rational.cpp.o"
  "CMakeFiles/tormel_objects.dir/rational.cpp.o.d"
  "CMakeFiles/tormel_objects.dir/text.cpp.o"
  "CMakeFiles/tormel_objects.dir/text.cpp.o.d"
  "CMakeFiles/tormel_objects.dir/tormel.cpp.o"
  "CMakeFiles/tormel_objects.dir/tormel.cpp.o.d"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tormel_objects.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
