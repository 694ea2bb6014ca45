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

  # Programs built without the sanitizer (the Python interpreter, a consumer
  # of the installed package) can load the instrumented library only with the
  # runtime preloaded. Their own leaks are not ours: leak checking is off there.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
    OUTPUT_VARIABLE TORMEL_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(TORMEL_UNINSTRUMENTED_HOST_ENV "LD_PRELOAD=${TORMEL_ASAN_RUNTIME};ASAN_OPTIONS=detect_leaks=0")
endif()

# TORMEL_TSAN=ON builds everything with ThreadSanitizer instead, for the
# tests of recordings on several threads at once.
option(TORMEL_TSAN "Build with ThreadSanitizer" OFF)
if(TORMEL_TSAN)
  if(TORMEL_SANITIZE)
    message(FATAL_ERROR "TORMEL_TSAN and TORMEL_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
