#pragma once

#include <string>
#include <vector>

#include "backup/verify.h"

// A verify in words, for the command line and the window.
namespace kelvo::words {

// "正在校验 1.5 GiB / 10.0 GiB（120/900 个文件，25.3 MiB/s，预计剩余 5m44s）"
std::string verifyProgressLine(const backup::Progress& p);
// "已损坏：a/b.txt", "缺失：…（历史版本 RUN）", "无法读取：…（输入/输出错误）", with what a repair
// made of it after "，".
std::string findingLine(const backup::VerifyFinding& f);
// "全部 N 个文件完好" or the counts of what is wrong, and of what a repair mended.
std::string verifySummary(const backup::VerifyResult& r);
// What the user should know beyond the findings: digests recorded now, runs not read.
std::vector<std::string> verifyNotes(const backup::VerifyResult& r);

}  // namespace kelvo::words
