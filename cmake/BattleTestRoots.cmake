# The two folders a battle-test program is built against, compiled into the
# program (not into the battle_test library):
#
#   battle_test_set_roots(<target> WORKSPACE_ROOT <folder> PROJECTS_ROOT <folder>)
#
# WORKSPACE_ROOT holds the bot folders and tools/battle_runner (the default of
# TR_BATTLE_RUNNER_DIR); PROJECTS_ROOT holds the tank-royale checkout (the
# defaults of TR_SERVER_JAR and TR_BATTLE_RUNNER). Both must be absolute.
# Every program that links BattleTest::battle_test needs them once: they
# define battle_test::workspaceRoot() and battle_test::projectsRoot(), which
# the library calls. The target gets a small source of this package and two
# compile definitions, BATTLE_TEST_WORKSPACE_ROOT and BATTLE_TEST_PROJECTS_ROOT
# (C string literals), which its own sources may use too.
function(battle_test_set_roots target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WORKSPACE_ROOT;PROJECTS_ROOT" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "battle_test_set_roots(${target}): unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(definitions "")
  foreach(root IN ITEMS WORKSPACE_ROOT PROJECTS_ROOT)
    set(folder "${arg_${root}}")
    if(NOT IS_ABSOLUTE "${folder}")
      message(FATAL_ERROR "battle_test_set_roots(${target}): ${root} must be an absolute folder, got \"${folder}\"")
    endif()
    # As the text of a C string literal.
    string(REPLACE "\\" "\\\\" folder "${folder}")
    string(REPLACE "\"" "\\\"" folder "${folder}")
    list(APPEND definitions "BATTLE_TEST_${root}=\"${folder}\"")
  endforeach()
  target_sources(${target} PRIVATE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/battle_test_roots.cpp")
  target_compile_definitions(${target} PRIVATE ${definitions})
endfunction()
