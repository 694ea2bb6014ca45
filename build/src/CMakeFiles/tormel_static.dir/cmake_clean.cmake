file(REMOVE_RECURSE
  "libtormel_static.a"
  "libtormel_static.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tormel_static.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
