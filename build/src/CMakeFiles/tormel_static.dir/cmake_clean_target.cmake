file(REMOVE_RECURSE
  "libtormel_static.a"
)
