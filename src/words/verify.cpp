/*
 * Puts a verify into words: its progress, a line for each finding, and the summary and notes at
 * the end. Each function works only from the result it is given and keeps nothing between calls.
 * Reasons and errors go through errnoText() and say(), so they read as they do elsewhere.
 */
#include "words/verify.h"

#include "base/format.h"
#include "words/backup_summary.h"
#include "words/say.h"

namespace kelvo::words {

using backup::Fault;
using backup::Mend;
using backup::Progress;
using backup::VerifyFinding;
using backup::VerifyResult;

namespace {

// %lld needs a long long, and int64_t is a plain long on some platforms.
long long n(int64_t v) {
  return static_cast<long long>(v);
}

const char* faultWord(Fault f) {
  switch (f) {
    case Fault::Damaged:
      return "已损坏";
    case Fault::Missing:
      return "缺失";
    case Fault::Unrecorded:
      return "不在备份记录中";
    case Fault::Unreadable:
      return "无法读取";
  }
  return "";
}

}  // namespace

std::string verifyProgressLine(const Progress& p) {
  // Converting a double beyond the int64_t range is undefined, so the speed is capped just below
  // 2^63 (about 9.22e18). A NaN fails the comparison and takes the cap too.
  double speed = p.Speed < 9.2e18 ? p.Speed : 9.2e18;
  return base::format(
      "正在校验 %s / %s（%lld/%lld 个文件，%s/s%s）", base::humanBytes(p.BytesDone).c_str(),
      base::humanBytes(p.BytesTotal).c_str(), n(p.FilesDone), n(p.FilesTotal),
      base::humanBytes(static_cast<int64_t>(speed)).c_str(), remainingText(p).c_str());
}

std::string findingLine(const VerifyFinding& f) {
  std::string line = std::string(faultWord(f.fault)) + "：" + f.rel;
  std::string why;
  if (f.fault == Fault::Unreadable && f.code != 0) why = errnoText(f.code);
  // The reason and the version share one pair of brackets: "（无法打开，历史版本 RUN）" in form, with the
  // comma only when a reason came first.
  if (!f.version.empty()) why += (why.empty() ? "" : "，") + ("历史版本 " + f.version);
  if (!why.empty()) line += "（" + why + "）";
  switch (f.mend) {
    case Mend::Repaired:
      return line + "，已从源文件修复";
    case Mend::Lost:
      return line + "，源文件已不是备份时的版本，此版本已丢失";
    case Mend::Failed:
      return line + "，修复失败：" + say(f.mendError);
    case Mend::None:
      return line;
  }
  return line;
}

std::string verifySummary(const VerifyResult& r) {
  if (r.sound()) return base::format("全部 %lld 个文件完好", n(r.Checked));
  std::string line = base::format(
      "校验完成：共 %lld 个文件，损坏 %lld 个，缺失 %lld 个，无法读取 %lld 个，不在记录中 %lld 项",
      n(r.Checked), n(r.Damaged), n(r.Missing), n(r.Unreadable), n(r.Unrecorded));
  // The repair part appears only when a repair mended or gave up something.
  if (r.Repaired + r.Lost > 0) {
    line += base::format("；已从源文件修复 %lld 个，%lld 个版本已丢失", n(r.Repaired), n(r.Lost));
  }
  return line;
}

std::vector<std::string> verifyNotes(const VerifyResult& r) {
  std::vector<std::string> out;
  if (r.Recorded > 0) {
    out.push_back(base::format("已为 %lld 个没有校验值的文件记下校验值", n(r.Recorded)));
  }
  if (r.DigestsNotKept) out.push_back("校验值未能记下：" + say(r.DigestsNotKept));
  for (const std::string& run : r.RunsWithoutRecord) {
    out.push_back("历史版本 " + run + " 没有备份记录，未校验");
  }
  return out;
}

}  // namespace kelvo::words
