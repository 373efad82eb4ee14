/*
 * Maps each P2PState to its printable name by using the enumerator's value as an index into a
 * fixed table.
 */
#include "p2p/config/p2p_state.h"

#include <array>

namespace p2p {

std::string_view P2PStateName(P2PState state) {
  // The table's order must match the enumerator values 0..17, because the value is the index. A
  // new state needs its name at the same position and the array size raised.
  static constexpr std::array<std::string_view, 18> kNames = {"BEGIN",
                                                              "PARSE_PARA",
                                                              "PARSE_PARA_ERROR",
                                                              "INITING",
                                                              "INIT_ERROR",
                                                              "GET_SEED_MD5",
                                                              "GET_SEED_MD5_FAIL",
                                                              "CHECK_SEED_FILE",
                                                              "DOWNLOAD_SEED_FILE",
                                                              "DOWNLOAD_SEED_FILE_FAIL",
                                                              "ANALYSIS_SEED",
                                                              "CREATE_FILE",
                                                              "ALL_FILE_CHECK_MD5",
                                                              "ANALYSIS_SEED_ERROR",
                                                              "DOWNLOADING",
                                                              "DOWNLOAD_COMPLETED",
                                                              "TO_QUIT",
                                                              "QUIT"};
  const int value = static_cast<int>(state);
  // Values outside the table, such as static_cast<P2PState>(42) or -1, give "UNKNOWN" instead of
  // reading past the array.
  if (value < 0 || value >= static_cast<int>(kNames.size())) return "UNKNOWN";
  return kNames[static_cast<std::size_t>(value)];
}

}  // namespace p2p
