#pragma once

#include <ctime>
#include <string>

#include "config/config.h"

// The remembered backup's state in words: its last run, its last verify and its schedule.
namespace kelvo::words {

// "刚刚", "5 分钟前", "3 小时前", "2 天前".
std::string ago(std::time_t then, std::time_t now);
// "上次备份：3 小时前（成功）", "（有 N 项失败）", "（已取消）", "（出错）"; "从未备份".
std::string lastRunText(const config::Config& cfg, std::time_t now);

// "上次校验：12 天前（完好）", "（发现 N 项问题）"; "" when the window never verified it.
std::string lastVerifyText(const config::Config& cfg, std::time_t now);

// "插入时", "每小时", "每天", "关闭".
const char* scheduleName(config::Schedule s);

}  // namespace kelvo::words
