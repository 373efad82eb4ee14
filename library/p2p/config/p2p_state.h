// The download's status states, reported as "P2PState" and read by the launcher.
#pragma once

#include <string_view>

namespace p2p {

enum class P2PState : int {
  BEGIN = 0,
  PARSE_PARA = 1,
  PARSE_PARA_ERROR = 2,
  INITING = 3,
  INIT_ERROR = 4,
  GET_SEED_MD5 = 5,
  GET_SEED_MD5_FAIL = 6,
  CHECK_SEED_FILE = 7,
  DOWNLOAD_SEED_FILE = 8,
  DOWNLOAD_SEED_FILE_FAIL = 9,
  ANALYSIS_SEED = 10,
  CREATE_FILE = 11,
  ALL_FILE_CHECK_MD5 = 12,
  ANALYSIS_SEED_ERROR = 13,
  DOWNLOADING = 14,
  DOWNLOAD_COMPLETED = 15,
  TO_QUIT = 16,
  QUIT = 17,
};

// The state's name as written above ("DOWNLOADING"), "UNKNOWN" for other values.
std::string_view P2PStateName(P2PState state);

}  // namespace p2p
