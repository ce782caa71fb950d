// The program's battle-test roots, from the compile definitions that
// battle_test_set_roots (BattleTestRoots.cmake) gives the program's target.
#include <battle_test/settings.hpp>

#if !defined(BATTLE_TEST_WORKSPACE_ROOT) || !defined(BATTLE_TEST_PROJECTS_ROOT)
#error "set the program's roots with battle_test_set_roots(<target> WORKSPACE_ROOT <folder> PROJECTS_ROOT <folder>)"
#endif

namespace battle_test {

std::string workspaceRoot() { return BATTLE_TEST_WORKSPACE_ROOT; }
std::string projectsRoot() { return BATTLE_TEST_PROJECTS_ROOT; }

}  // namespace battle_test
