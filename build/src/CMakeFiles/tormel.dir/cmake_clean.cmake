file(REMOVE_RECURSE
  "libtormel.pdb"
  "libtormel.so"
  "libtormel.so.7"
  "libtormel.so.7.0.0"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tormel.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
