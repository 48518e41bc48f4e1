/*
 * Turns the counts of a run and its progress into the Chinese lines shown to the user. Backup and
 * restore share the wording for copying and flushing and differ in the comparing phase and in a
 * prefix.
 */
#include "backup/mirror.h"
#include "base/format.h"

namespace kelvo::backup {

std::string summaryLine(const Stats& st) {
  // The format asks for long long, which int64_t need not be: on 64-bit Linux it is long.
  auto n = [](int64_t v) { return static_cast<long long>(v); };
  // Links, removals, what went into the history and exclusions are said when there were any; the
  // rest always.
  std::string line = base::format("备份完成：复制 %lld 个文件（%s）", n(st.Copied),
                                  base::humanBytes(st.Bytes).c_str());
  if (st.Links > 0) line += base::format("，新建 %lld 个链接", n(st.Links));
  line += base::format("，跳过 %lld 个未变化的文件", n(st.Skipped));
  if (st.Removed > 0) {
    line += base::format("，删除目标中 %lld 个源目录已不存在的项目", n(st.Removed));
  }
  if (st.Kept > 0) {
    line += base::format("，%lld 项旧版本存入历史（%s）", n(st.Kept),
                         base::humanBytes(st.KeptBytes).c_str());
  }
  if (st.Excluded > 0) line += base::format("，排除 %lld 项", n(st.Excluded));
  return line + base::format("，失败 %lld 个。", n(st.Failed));
}

std::string remainingText(const Progress& p) {
  // Spans beyond this are no estimate anyone can use.
  constexpr int64_t kLongest = 100LL * 24 * 3600;
  // A negative time gives no text, as does one past 8640000 seconds (100 days); exactly 8640000 is
  // still shown.
  if (p.Remaining < 0 || p.Remaining > kLongest) return "";
  return "，预计剩余 " + base::formatSpan(p.Remaining);
}

namespace {

std::string copyingLine(const Progress& p) {
  // Casting a double beyond the int64_t range is undefined, so the speed is capped just below
  // 2^63, about 9.22e18; a NaN fails the comparison and takes the cap too.
  double speed = p.Speed < 9.2e18 ? p.Speed : 9.2e18;
  return base::format("%s / %s（%lld/%lld 个文件，%s/s%s）", base::humanBytes(p.BytesDone).c_str(),
                      base::humanBytes(p.BytesTotal).c_str(), static_cast<long long>(p.FilesDone),
                      static_cast<long long>(p.FilesTotal),
                      base::humanBytes(static_cast<int64_t>(speed)).c_str(),
                      remainingText(p).c_str());
}

}  // namespace

std::string progressLine(const Progress& p) {
  if (p.Phase == Phase::Comparing) {
    return base::format("正在比较源目录和目标目录…（已比较 %lld 项）",
                        static_cast<long long>(p.FilesDone));
  }
  if (p.Phase == Phase::Flushing) return "正在写入磁盘…";
  return copyingLine(p);
}

std::string restoreProgressLine(const Progress& p) {
  if (p.Phase == Phase::Comparing) {
    return base::format("正在读取备份…（已读取 %lld 项）", static_cast<long long>(p.FilesDone));
  }
  if (p.Phase == Phase::Flushing) return "正在写入磁盘…";
  return "正在恢复 " + copyingLine(p);
}

}  // namespace kelvo::backup
