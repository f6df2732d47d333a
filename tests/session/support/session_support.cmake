# The session's test support: stand-ins for the imaging block and the
# processing algorithms, and the simulated device's settings folder written by
# the demo settings generator.
if(NOT TARGET senvaro_session_test_support)
  add_library(senvaro_session_test_support STATIC
    ${PROJECT_SOURCE_DIR}/tests/session/support/SessionTestSupport.cpp)
  # Headers only from the product: its objects come from each test's
  # COMPONENTS.
  target_include_directories(senvaro_session_test_support PUBLIC
    ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tools
    ${PROJECT_SOURCE_DIR}/Development ${PROJECT_BINARY_DIR}/generated
    ${PROJECT_SOURCE_DIR}/Development/Libraries/API/SenvaroCApi)
  target_link_libraries(senvaro_session_test_support PUBLIC
    senvaro_demo_settings senvaro_test_support senvaro_db_fixtures GTest::gtest Eigen3::Eigen Boost::boost PkgConfig::MATIO
    SQLite::SQLite3)
endif()

# The session's processing algorithms run the online engine as the library has
# it: its real components and, while there are any, its pending units.
set(SENVARO_SESSION_COMPONENTS
  SenvaroCApi KorvatLib Processing ${SENVARO_ONLINE_COMPONENTS} ${SENVARO_ONLINE_STAGES} Device Recorder RecordingBlock
  RecordingUtils AppBlocksCommon KorvatUtils Algo AlgoPipelines AlgoRuntime LibraryServices xCoreShared sequencer_compiler xCoreLinux
  ProjectUtils Infra)
if(TARGET AlgoOnlinePending)
  list(APPEND SENVARO_SESSION_COMPONENTS AlgoOnlinePending)
endif()
list(REMOVE_DUPLICATES SENVARO_SESSION_COMPONENTS)
