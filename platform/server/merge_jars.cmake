# Builds one runnable JAR from several: cmake -DJAR_TOOL=<jar> -DOUTPUT=<jar> -DMAIN_CLASS=<class>
#   -DSTAGE=<scratch dir> -DJARS=<first.jar|more.jar...> -P merge_jars.cmake
# Classes and resources of every JAR are unpacked into one tree (a later JAR never overwrites an
# earlier one's file), META-INF/services files are concatenated so every ServiceLoader provider
# survives, and the parts' manifests, signatures and Maven metadata are left out.
string(REPLACE "|" ";" JARS "${JARS}")
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/tree" "${STAGE}/unpack")
set(services "")
set(index 0)
foreach(jar IN LISTS JARS)
  math(EXPR index "${index} + 1")
  set(dir "${STAGE}/unpack/${index}")
  file(MAKE_DIRECTORY "${dir}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${jar}" WORKING_DIRECTORY "${dir}"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${jar}")
  endif()
  file(GLOB_RECURSE files RELATIVE "${dir}" "${dir}/*")
  foreach(f IN LISTS files)
    if(f MATCHES "^META-INF/services/(.+)$")
      set(service "${CMAKE_MATCH_1}")
      file(READ "${dir}/${f}" content)
      string(MAKE_C_IDENTIFIER "${service}" var)
      if(NOT DEFINED service_${var})
        list(APPEND services "${service}")
        set(service_${var} "")
      endif()
      string(APPEND service_${var} "${content}\n")
    elseif(f MATCHES "^META-INF/(MANIFEST\\.MF|maven/.*|[^/]+\\.(SF|RSA|DSA|EC)|INDEX\\.LIST)$")
      # Left out: each part's own metadata and signatures.
    elseif(NOT EXISTS "${STAGE}/tree/${f}")
      get_filename_component(parent "${STAGE}/tree/${f}" DIRECTORY)
      file(MAKE_DIRECTORY "${parent}")
      file(COPY_FILE "${dir}/${f}" "${STAGE}/tree/${f}")
    endif()
  endforeach()
endforeach()
foreach(service IN LISTS services)
  string(MAKE_C_IDENTIFIER "${service}" var)
  file(WRITE "${STAGE}/tree/META-INF/services/${service}" "${service_${var}}")
endforeach()
get_filename_component(out_dir "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${out_dir}")
# Written next to the target and renamed into place: a reader never sees half a JAR.
execute_process(COMMAND "${JAR_TOOL}" --create --file "${OUTPUT}.tmp" --main-class "${MAIN_CLASS}"
    -C "${STAGE}/tree" .
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "jar failed for ${OUTPUT}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
file(REMOVE_RECURSE "${STAGE}")
