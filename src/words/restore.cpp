/*
 * Names restored copies by date, numbering them from the second on.
 */
#include "words/restore.h"

namespace kelvo::words {

std::string restoredMark(const std::string& date, int n) {
  if (n == 1) return "（恢复 " + date + "）";
  return "（恢复 " + date + " " + std::to_string(n) + "）";
}

}  // namespace kelvo::words
