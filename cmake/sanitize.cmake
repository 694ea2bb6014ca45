# TORMEL_SANITIZE=ON builds the library, the tests and the examples with
# AddressSanitizer and UndefinedBehaviorSanitizer. Every report stops the
# program with a failing status (no recovery), so a test that triggers one
# fails. The flags go to every target, which also gives the C host that
# loads the shared library at run time the sanitizer runtime it needs.
option(TORMEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(TORMEL_SANITIZE)
  set(TORMEL_SANITIZE_FLAGS
    -fsanitize=address,undefined
    -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
  add_compile_options(${TORMEL_SANITIZE_FLAGS})
  add_link_options(${TORMEL_SANITIZE_FLAGS})
endif()
