# `cmake --install <build folder> --prefix <folder>` installs the BattleTest
# package: the public headers, the static libraries battle_test and
# unit_runner (and xml_text, which both link; its header stays private), and
# the package files under lib/cmake/BattleTest (config, version, targets, and
# battle_test_set_roots with its source). Nothing else of this build is
# installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(BATTLE_TEST_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/BattleTest)

install(TARGETS battle_test unit_runner xml_text EXPORT BattleTestTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT BattleTestTargets NAMESPACE BattleTest:: DESTINATION ${BATTLE_TEST_CMAKE_DIR})

configure_package_config_file(cmake/BattleTestConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/BattleTestConfig.cmake INSTALL_DESTINATION ${BATTLE_TEST_CMAKE_DIR})
# 0.x: a newer minor version may change the interface.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/BattleTestConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/BattleTestConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/BattleTestConfigVersion.cmake
    cmake/BattleTestRoots.cmake
    cmake/battle_test_roots.cpp
    DESTINATION ${BATTLE_TEST_CMAKE_DIR})
