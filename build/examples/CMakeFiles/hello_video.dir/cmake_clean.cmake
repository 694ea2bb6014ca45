file(REMOVE_RECURSE
  "CMakeFiles/hello_video.dir/hello_video.c.o"
  "CMakeFiles/hello_video.dir/hello_video.c.o.d"
  "hello_video"
  "hello_video.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang C)
  include(CMakeFiles/hello_video.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
