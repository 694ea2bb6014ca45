# Fails unless `nm -D --defined-only LIB` lists exactly the library's five FF functions
# and the recorder functions of tormel/recorder.h.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected FFAddFrame FFGetCodec FFVersion FFWriteFile FFwFileName
  tormel_audio_length tormel_check_options tormel_finish tormel_fit_area tormel_fit_size tormel_free tormel_get_info tormel_join tormel_get_notes tormel_last_error
  tormel_last_error_code tormel_open tormel_open_fps tormel_open_segment tormel_open_sink tormel_open_sink_fps tormel_set_log
  tormel_write tormel_write_audio)
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()
