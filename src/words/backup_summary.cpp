/*
 * Puts a run's counters, failures and progress reports into Chinese sentences. Failures take the
 * longest path: groupFailures() turns each error into its message with say(), causeOf() cuts the
 * reason out of it, and failureLines() prints the groups. The grouping thus rests on the wording
 * of the messages, in particular on their full-width colons. Nothing about a run is kept between
 * calls.
 */
#include "words/backup_summary.h"

#include <algorithm>
#include <map>

#include "base/format.h"
#include "words/say.h"

namespace kelvo::words {

using backup::Phase;
using backup::Progress;
using backup::Stats;

std::string summaryLine(const Stats& st) {
  // int64_t may be long rather than long long, and %lld takes just the latter.
  auto n = [](int64_t v) { return static_cast<long long>(v); };
  // Links, removals, what went into the history and exclusions are said when there were any; the
  // rest always.
  std::string line = base::format("备份完成：复制 %lld 个文件（%s）", n(st.Copied),
                                  base::humanBytes(st.Bytes).c_str());
  if (st.Links > 0) line += base::format("，新建 %lld 个链接", n(st.Links));
  line += base::format("，跳过 %lld 个未变化的文件", n(st.Skipped));
  if (st.SkippedLinks > 0) line += base::format("和 %lld 个未变化的链接", n(st.SkippedLinks));
  if (st.Removed > 0) {
    line += base::format("，删除目标中 %lld 个源目录已不存在的项目", n(st.Removed));
  }
  if (st.Kept > 0) {
    line += base::format("，%lld 项旧版本存入历史（%s）", n(st.Kept),
                         base::humanBytes(st.KeptBytes).c_str());
  }
  if (st.Excluded > 0) line += base::format("，排除 %lld 项", n(st.Excluded));
  if (st.LinksAsFiles > 0) {
    line += base::format("，%lld 个链接因磁盘不支持而以文件保存（恢复时还原为链接）",
                         n(st.LinksAsFiles));
  }
  if (st.NamesApart > 0) {
    line +=
        base::format("，%lld 项因磁盘不接受其名称而以代用名保存（恢复时还原）", n(st.NamesApart));
  }
  return line + base::format("，失败 %lld 个。", n(st.Failed));
}

namespace {

// The reason a failure's message gives: what follows its last full-width colon, unless that is
// only the path the reason is about ("源文件在复制过程中被修改：/a/b").
std::string causeOf(const std::string& message) {
  static const std::string kColon = "：";
  size_t end = message.size();
  // Two tries, so that one path at the end can be passed over: "复制 a：无法打开：/a/b" yields "/a/b"
  // first and then "无法打开". With no second colon before the path, the whole message is the cause.
  for (int tries = 0; tries < 2; ++tries) {
    size_t at = message.rfind(kColon, end == 0 ? 0 : end - 1);
    if (at == std::string::npos) break;
    std::string cause = message.substr(at + kColon.size(), end - at - kColon.size());
    if (!cause.starts_with("/")) return cause;
    end = at;
  }
  return message;
}

}  // namespace

std::vector<FailureGroup> groupFailures(const Stats& st, size_t shown) {
  std::vector<FailureGroup> groups;
  std::map<std::string, size_t> byCause;
  for (const Stats::Failure& f : st.Failures) {
    std::string cause = causeOf(say(f.error));
    // The map holds an index, since push_back may move the groups in memory. try_emplace copies
    // the key, so the cause can be moved from on the next line.
    auto [it, added] = byCause.try_emplace(cause, groups.size());
    if (added) groups.push_back({std::move(cause), 0, {}});
    FailureGroup& g = groups[it->second];
    ++g.count;
    // Entries past the limit are counted but not listed.
    if (g.first.size() < shown) g.first.push_back(f.rel);
  }
  // From here on the indexes in byCause no longer match the groups.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const FailureGroup& a, const FailureGroup& b) { return a.count > b.count; });
  return groups;
}

std::vector<std::string> failureLines(const Stats& st, size_t shown) {
  std::vector<std::string> lines;
  for (const FailureGroup& g : groupFailures(st, shown)) {
    lines.push_back(base::format("%s %lld 项：", g.cause.c_str(), static_cast<long long>(g.count)));
    for (const std::string& rel : g.first) lines.push_back("  " + rel);
    // With 12 failures in the group and 3 listed, the line speaks of 9 more.
    if (g.count > static_cast<int64_t>(g.first.size())) {
      lines.push_back(
          base::format("  还有 %lld 条",
                       static_cast<long long>(g.count - static_cast<int64_t>(g.first.size()))));
    }
  }
  // Failed may exceed the recorded list: 50 failures with 40 recorded leave 10 to mention.
  const int64_t unkept = st.Failed - static_cast<int64_t>(st.Failures.size());
  if (unkept > 0)
    lines.push_back(base::format("另有 %lld 项失败未记录", static_cast<long long>(unkept)));
  return lines;
}

std::string remainingText(const Progress& p) {
  // Spans beyond this are no estimate anyone can use.
  constexpr int64_t kLongest = 100LL * 24 * 3600;
  // A negative estimate means unknown; exactly 100 days, 8640000 seconds, is still shown.
  if (p.Remaining < 0 || p.Remaining > kLongest) return "";
  return "，预计剩余 " + base::formatSpan(p.Remaining);
}

namespace {

std::string copyingLine(const Progress& p) {
  // Converting a double past the range of int64_t is undefined. The limit sits just below 2^63,
  // about 9.22e18, and an infinite or NaN speed takes it too, since the comparison is then false.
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
  // A phase that is neither comparing nor flushing is shown as copying.
  return copyingLine(p);
}

std::string restoreProgressLine(const Progress& p) {
  if (p.Phase == Phase::Comparing) {
    return base::format("正在读取备份…（已读取 %lld 项）", static_cast<long long>(p.FilesDone));
  }
  if (p.Phase == Phase::Flushing) return "正在写入磁盘…";
  return "正在恢复 " + copyingLine(p);
}

}  // namespace kelvo::words
