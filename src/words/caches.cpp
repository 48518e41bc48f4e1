/*
 * Words the cleaning of a tool's cache, before and after it is done, and the age of its last use.
 */
#include "words/caches.h"

#include "base/format.h"
#include "words/say.h"

namespace kelvo::words {

std::string cacheMethod(const caches::Found& c) {
  if (c.ToolPath.empty()) return "移到废纸篓";
  return "将运行 " + caches::CommandLine(c.Row);
}

std::string cacheOutcome(const caches::Cleaned& r) {
  const std::string who = caches::Label(r.Cache);
  if (!r.Err && r.Method == caches::Method::Trash) {
    return base::format("%s：已移到废纸篓（%s，清空废纸篓后释放）。", who.c_str(),
                        base::humanBytes(r.Cache.Size).c_str());
  }
  if (!r.Err) {
    std::string text =
        base::format("%s：已运行 %s，释放 %s", who.c_str(),
                     caches::CommandLine(r.Cache.Row).c_str(), base::humanBytes(r.Freed).c_str());
    if (r.Left > 0) text += "，仍余 " + base::humanBytes(r.Left) + "（工具保留的部分）";
    return text + "。";
  }
  std::string state;
  // Reached after a failure only. What is left is compared with the size before: of 100 bytes, 0
  // left is gone, 40 left is partly removed, 100 or more is untouched.
  if (r.Left == 0) {
    state = "缓存已不在原处";
  } else if (r.Left < r.Cache.Size) {
    state = "缓存已部分删除，仍余 " + base::humanBytes(r.Left);
  } else {
    state = "缓存仍在原处（" + base::humanBytes(r.Left) + "）";
  }
  return who + "：" + say(r.Err) + "；" + state + "。";
}

std::string lastUsed(int64_t modified, int64_t now) {
  if (modified <= 0) return "最近使用：未知";
  // Spans of 24 hours, not calendar days: 86399 seconds ago is still today, and so is a time in
  // the future.
  int64_t days = (now - modified) / 86400;
  if (days <= 0) return "最近使用：今天";
  return base::format("最近使用：%lld 天前", static_cast<long long>(days));
}

}  // namespace kelvo::words
