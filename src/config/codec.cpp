// The file format: a tolerant reader (keys matched exactly, then without letter case; any wrong
// type rejects the whole file) and a writer whose layout is fixed byte for byte.
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "config/config.h"

namespace kelvo::config {

namespace {

using json = nlohmann::ordered_json;

// Thrown by the as... readers below on a value of the wrong type, from whatever depth. decode()
// catches it and gives up the whole file, so it never leaves this source file.
struct Invalid {};

// Folds A to Z only, without regard to the locale; bytes of 0x80 and above must be equal as they
// are. "Last_Src" matches "last_src".
bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

// Index into `fields` of the field that `key` fills, or -1.
int fieldFor(const std::string& key, std::span<const char* const> fields) {
  // Exact matches are sought through the whole table first, so a key spelled exactly is never
  // claimed by an earlier field that differs only in case.
  for (size_t i = 0; i < fields.size(); ++i)
    if (key == fields[i]) return static_cast<int>(i);
  for (size_t i = 0; i < fields.size(); ++i)
    if (equalFold(key, fields[i])) return static_cast<int>(i);
  // Callers ignore such a key, so a file with unknown keys still loads; those keys are gone after
  // the next save, because the writer puts out its own fixed set.
  return -1;
}

// Null reads as an empty string; a number or a boolean is not converted but refused.
std::string asString(const json& v) {
  if (v.is_null()) return "";
  if (!v.is_string()) throw Invalid{};
  return v.get<std::string>();
}

// The fallback serves an explicit null only. A key that is absent never gets here and leaves the
// field's default from Config in place. 0 and 1 are refused.
bool asBool(const json& v, bool fallback) {
  if (v.is_null()) return fallback;
  if (!v.is_boolean()) throw Invalid{};
  return v.get<bool>();
}

// The parser stores 5 as unsigned and -5 as signed, and is_number_integer() is true of both, so
// each sort has its own branch. 9223372036854775807 is the largest value taken; one more is
// refused rather than wrapped to a negative number. 3.0 is refused too, being a float.
int64_t asInt(const json& v, int64_t fallback) {
  if (v.is_null()) return fallback;
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned() && v.get<uint64_t>() <= INT64_MAX) {
    return static_cast<int64_t>(v.get<uint64_t>());
  }
  throw Invalid{};
}

// Null and [] stay apart: nullopt means that no list was set, an empty vector that it was set to
// nothing. writeList keeps the difference on the way out. A null element becomes an empty string.
std::optional<std::vector<std::string>> asStrings(const json& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_array()) throw Invalid{};
  std::vector<std::string> out;
  for (const json& e : v) out.push_back(asString(e));
  return out;
}

junk::Kind asKind(const json& v) {
  return asInt(v, 0);
}

// Null yields a default rule and unknown keys are skipped. If "name" and "Name" both occur, they
// fill the same field and the later one wins.
junk::Rule asRule(const json& v) {
  junk::Rule r;
  if (v.is_null()) return r;
  if (!v.is_object()) throw Invalid{};
  // The case numbers below are positions in this array, so both must change together.
  static const char* const fields[] = {"name", "kind", "markers"};
  for (const auto& [key, value] : v.items()) {
    switch (fieldFor(key, fields)) {
      case 0:
        r.Name = asString(value);
        break;
      case 1:
        r.Kind = asKind(value);
        break;
      case 2:
        r.Markers = asStrings(value).value_or(std::vector<std::string>{});
        break;
      default:
        break;
    }
  }
  return r;
}

// As with asStrings, nullopt is kept apart from an empty list.
std::optional<std::vector<junk::Rule>> asRules(const json& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_array()) throw Invalid{};
  std::vector<junk::Rule> out;
  for (const json& e : v) out.push_back(asRule(e));
  return out;
}

// Unlike asRule, this refuses null: an entry of the list has to be an object. Missing keys leave
// their strings empty.
ConfirmedOrigin asConfirmedOrigin(const json& v) {
  ConfirmedOrigin c;
  if (!v.is_object()) throw Invalid{};
  static const char* const fields[] = {"dst_uuid", "dst_folder", "dst", "src"};
  // Parallel to `fields`: the same index must mean the same member in both arrays, or values land
  // in the wrong place.
  std::string* into[] = {&c.DstUUID, &c.DstFolder, &c.Dst, &c.Src};
  for (const auto& [key, value] : v.items()) {
    int i = fieldFor(key, fields);
    if (i >= 0) *into[i] = asString(value);
  }
  return c;
}

// The field is no optional, so null and [] both become an empty list, and a null in the file turns
// into [] at the next save.
std::vector<ConfirmedOrigin> asConfirmedOrigins(const json& v) {
  if (v.is_null()) return {};
  if (!v.is_array()) throw Invalid{};
  std::vector<ConfirmedOrigin> out;
  for (const json& e : v) out.push_back(asConfirmedOrigin(e));
  return out;
}

// JSON string with the escapes the file has always used: <, >, & and the two line separators as
// \u escapes, other text as UTF-8 (invalid bytes become U+FFFD).
void writeString(std::string& out, std::string_view s) {
  out.push_back('"');
  // The step varies: one byte for ASCII, the whole sequence for valid UTF-8, and one byte for an
  // invalid one, so that reading resumes at the very next byte.
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
          out += "\\u003c";
          break;
        case '>':
          out += "\\u003e";
          break;
        case '&':
          out += "\\u0026";
          break;
        default:
          if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    // The first byte tells the length: 0xE4 gives 3. A stray continuation byte, 0x80 to 0xBF,
    // gives 0 and is invalid.
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    // The length check against the end of `s` comes first, so the loop below cannot read past it
    // when a sequence is cut off. 0xC0, 0xC1 and bytes above 0xF4 begin no valid UTF-8.
    bool valid = len > 0 && i + len <= s.size() && c <= 0xF4 && !(c == 0xC0 || c == 0xC1);
    // Keeps the payload bits of the first byte, to which each later byte adds six. For E4 B8 AD
    // the value goes from 0x4 to 0x138 to 0x4E2D.
    uint32_t cp = len ? (c & (0x7F >> len)) : 0;
    for (size_t k = 1; valid && k < len; ++k) {
      unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (valid) {
      // Indexed by length, this refuses overlong forms: E0 80 80 decodes to 0, below the 0x800
      // that three bytes must reach. Surrogates and values above 0x10FFFF are refused as well.
      static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = cp >= minimum[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!valid) {
      // One U+FFFD for each bad byte: a sequence cut off after E4 B8 yields two. The original
      // bytes cannot be recovered from the file.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // Both separators are legal in JSON but used to end a line inside JavaScript strings.
    if (cp == 0x2028 || cp == 0x2029)
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
    else
      out.append(s.substr(i, len));
    i += len;
  }
  out.push_back('"');
}

// Two spaces per level, with the braces of the file itself at depth 0.
void newline(std::string& out, int depth) {
  out.push_back('\n');
  out.append(static_cast<size_t>(depth) * 2, ' ');
}

// `depth` is the level of the line that holds the opening bracket: items go one level deeper and
// the closing bracket returns to it. A list at depth 1 has its items indented by 4 spaces and its
// "]" by 2. An unset list is written as null and an empty one as [], which the readers tell apart
// again.
template <typename T, typename WriteOne>
void writeList(std::string& out, const std::optional<std::vector<T>>& list, int depth,
               WriteOne writeOne) {
  if (!list) {
    out += "null";
    return;
  }
  if (list->empty()) {
    out += "[]";
    return;
  }
  out.push_back('[');
  for (size_t i = 0; i < list->size(); ++i) {
    if (i) out.push_back(',');
    newline(out, depth + 1);
    writeOne(out, (*list)[i], depth + 1);
  }
  newline(out, depth);
  out.push_back(']');
}

// The depth goes unused, but writeList passes it to each item writer.
void writeStringItem(std::string& out, const std::string& s, int) {
  writeString(out, s);
}

// "markers" is left out when there are none, and asRule then leaves that field at its default. The
// other two keys are always written.
void writeRule(std::string& out, const junk::Rule& r, int depth) {
  out.push_back('{');
  newline(out, depth + 1);
  out += "\"name\": ";
  writeString(out, r.Name);
  out.push_back(',');
  newline(out, depth + 1);
  out += "\"kind\": " + std::to_string(r.Kind);
  if (!r.Markers.empty()) {
    out.push_back(',');
    newline(out, depth + 1);
    out += "\"markers\": ";
    // A copy, since writeList takes an optional; it is always set here, so null cannot come out.
    std::optional<std::vector<std::string>> markers = r.Markers;
    writeList(out, markers, depth + 1, writeStringItem);
  }
  newline(out, depth);
  out.push_back('}');
}

// Writes all four keys even when their values are empty. The names must match those in
// asConfirmedOrigin, or the entries do not read back.
void writeConfirmedOrigin(std::string& out, const ConfirmedOrigin& c, int depth) {
  const std::pair<const char*, const std::string*> texts[] = {
      {"dst_uuid", &c.DstUUID}, {"dst_folder", &c.DstFolder}, {"dst", &c.Dst}, {"src", &c.Src}};
  out.push_back('{');
  for (size_t i = 0; i < std::size(texts); ++i) {
    if (i) out.push_back(',');
    newline(out, depth + 1);
    out += std::string("\"") + texts[i].first + "\": ";
    writeString(out, *texts[i].second);
  }
  newline(out, depth);
  out.push_back('}');
}

}  // namespace

namespace {

// Starts the line but writes no comma: the caller puts one between two keys. A missing or doubled
// one makes a file that decode() refuses.
void writeKey(std::string& out, const char* key) {
  newline(out, 1);
  out += "\"";
  out += key;
  out += "\": ";
}

void writeBool(std::string& out, const char* key, bool v) {
  writeKey(out, key);
  out += v ? "true" : "false";
}

void writeInt(std::string& out, const char* key, int64_t v) {
  writeKey(out, key);
  out += std::to_string(v);
}

void writeText(std::string& out, const char* key, const std::string& v) {
  writeKey(out, key);
  writeString(out, v);
}

// The keys that came after the first four, in the order of the file.
void writeLaterKeys(std::string& out, const Config& cfg) {
  // No comma comes first here because encode() has just written one; each later key brings its
  // own.
  writeBool(out, "history", cfg.History);
  out.push_back(',');
  writeInt(out, "history_days", cfg.HistoryDays);
  const std::pair<const char*, const std::string*> texts[] = {
      {"last_dst_uuid", &cfg.LastDstUUID},
      {"last_dst_label", &cfg.LastDstLabel},
      {"last_dst_folder", &cfg.LastDstFolder}};
  for (const auto& [key, value] : texts) {
    out.push_back(',');
    writeText(out, key, *value);
  }
  const std::pair<const char*, bool> flags[] = {{"exclude_junk", cfg.ExcludeJunk},
                                                {"skip_hidden", cfg.SkipHidden},
                                                {"delete_stale", cfg.DeleteStale},
                                                {"verify_hash", cfg.VerifyHash},
                                                {"excludes_as_is", cfg.ExcludesAsIs}};
  for (const auto& [key, value] : flags) {
    out.push_back(',');
    writeBool(out, key, value);
  }
  const std::pair<const char*, int64_t> sizes[] = {{"window_width", cfg.WindowWidth},
                                                   {"window_height", cfg.WindowHeight},
                                                   {"window_tab", cfg.WindowTab}};
  for (const auto& [key, value] : sizes) {
    out.push_back(',');
    writeInt(out, key, value);
  }
  out.push_back(',');
  // Still written for earlier versions, which know only on (at plug-in) and off.
  writeBool(out, "auto_backup", cfg.AutoBackup != Schedule::Off);
  out.push_back(',');
  writeBool(out, "start_at_login", cfg.StartAtLogin);
  out.push_back(',');
  // Holds the exact choice, which the boolean above cannot: Hourly is written as true there and
  // "hourly" here, and decode() prefers this key.
  writeText(out, "auto_backup_schedule", scheduleKey(cfg.AutoBackup));
  out.push_back(',');
  writeBool(out, "remind", cfg.Remind);
  const std::pair<const char*, int64_t> times[] = {{"remind_days", cfg.RemindDays},
                                                   {"last_reminder", cfg.LastReminder},
                                                   {"remembered_at", cfg.RememberedAt},
                                                   {"last_run_time", cfg.LastRunTime}};
  for (const auto& [key, value] : times) {
    out.push_back(',');
    writeInt(out, key, value);
  }
  out.push_back(',');
  // The value is an empty string when no run is recorded, which outcomeFromKey reads back as None.
  writeText(out, "last_run_outcome", outcomeKey(cfg.LastRunOutcome));
  out.push_back(',');
  writeInt(out, "last_run_failed", cfg.LastRunFailed);
  out.push_back(',');
  writeInt(out, "last_success", cfg.LastSuccess);
  out.push_back(',');
  writeInt(out, "last_verify_time", cfg.LastVerifyTime);
  out.push_back(',');
  writeInt(out, "last_verify_problems", cfg.LastVerifyProblems);
  out.push_back(',');
  writeBool(out, "auto_verify", cfg.AutoVerify);
  out.push_back(',');
  writeKey(out, "confirmed_origins");
  // The optional is always set, so an empty list is written as [] and never as null.
  writeList(out, std::optional(cfg.ConfirmedOrigins), 1, writeConfirmedOrigin);
  const std::pair<const char*, bool> form[] = {{"form_exclude_junk", cfg.Form.ExcludeJunk},
                                               {"form_skip_hidden", cfg.Form.SkipHidden},
                                               {"form_delete_stale", cfg.Form.DeleteStale},
                                               {"form_verify_hash", cfg.Form.VerifyHash}};
  for (const auto& [key, value] : form) {
    out.push_back(',');
    writeBool(out, key, value);
  }
}

}  // namespace

// The order of the calls is the order of the keys in the file. A new setting needs a line here or
// in writeLaterKeys and an entry in kFields, or it is lost between a save and a load. The text
// ends at the closing brace, without a newline.
std::string encode(const Config& cfg) {
  std::string out = "{";
  writeKey(out, "custom_rules");
  writeList(out, cfg.CustomRules, 1, writeRule);
  out.push_back(',');
  writeKey(out, "backup_excludes");
  writeList(out, cfg.BackupExcludes, 1, writeStringItem);
  out.push_back(',');
  writeText(out, "last_src", cfg.LastSrc);
  out.push_back(',');
  writeText(out, "last_dst", cfg.LastDst);
  out.push_back(',');
  writeLaterKeys(out, cfg);
  newline(out, 0);
  out.push_back('}');
  return out;
}

namespace {

// True when brackets outside strings nest deeper than `limit`. One pass over the text: the
// parser's own per-event hook costs time that grows with the square of the events.
bool nestsDeeper(std::string_view text, int limit) {
  // Only the depth is counted: whether brackets pair up, or the text is JSON at all, is left to
  // the parser.
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // Skips the character after a backslash, so an escaped quote does not end the string and
      // brackets that follow it are still taken as text.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 64, the 65th open bracket ends the scan at once.
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      // May go below zero on a stray closing bracket. That does no harm, as the parser stops at
      // that bracket and never reaches the nesting after it.
      --depth;
    }
  }
  return false;
}

}  // namespace

namespace {

// How each key fills its field, in the order of the file.
struct Field {
  const char* key;
  // A plain function pointer, so the lambdas in the table must capture nothing. It may throw
  // Invalid, and so may only be called inside decode()'s try block.
  void (*fill)(Config&, const json&);
};

// The second argument of asBool and asInt is the value for an explicit null. What an absent key
// means is settled by Config's own defaults and by decode().
const Field kFields[] = {
    {"custom_rules", [](Config& c, const json& v) { c.CustomRules = asRules(v); }},
    {"backup_excludes", [](Config& c, const json& v) { c.BackupExcludes = asStrings(v); }},
    {"last_src", [](Config& c, const json& v) { c.LastSrc = asString(v); }},
    {"last_dst", [](Config& c, const json& v) { c.LastDst = asString(v); }},
    {"history", [](Config& c, const json& v) { c.History = asBool(v, true); }},
    {"history_days", [](Config& c, const json& v) { c.HistoryDays = asInt(v, kHistoryDays); }},
    {"last_dst_uuid", [](Config& c, const json& v) { c.LastDstUUID = asString(v); }},
    {"last_dst_label", [](Config& c, const json& v) { c.LastDstLabel = asString(v); }},
    {"last_dst_folder", [](Config& c, const json& v) { c.LastDstFolder = asString(v); }},
    {"exclude_junk", [](Config& c, const json& v) { c.ExcludeJunk = asBool(v, true); }},
    {"skip_hidden", [](Config& c, const json& v) { c.SkipHidden = asBool(v, true); }},
    {"delete_stale", [](Config& c, const json& v) { c.DeleteStale = asBool(v, false); }},
    {"verify_hash", [](Config& c, const json& v) { c.VerifyHash = asBool(v, false); }},
    {"excludes_as_is", [](Config& c, const json& v) { c.ExcludesAsIs = asBool(v, false); }},
    {"window_width", [](Config& c, const json& v) { c.WindowWidth = asInt(v, 0); }},
    {"window_height", [](Config& c, const json& v) { c.WindowHeight = asInt(v, 0); }},
    {"window_tab", [](Config& c, const json& v) { c.WindowTab = asInt(v, 0); }},
    {"auto_backup",
     [](Config& c, const json& v) {
       // The old switch knew no interval, so true stands for a backup at plug-in; null counts as
       // off.
       c.AutoBackup = asBool(v, false) ? Schedule::PlugIn : Schedule::Off;
     }},
    {"start_at_login", [](Config& c, const json& v) { c.StartAtLogin = asBool(v, false); }},
    // Read after the loop: it decides over "auto_backup" wherever it stands in the file.
    {"auto_backup_schedule", [](Config&, const json& v) { (void)asString(v); }},
    {"remind", [](Config& c, const json& v) { c.Remind = asBool(v, true); }},
    {"remind_days", [](Config& c, const json& v) { c.RemindDays = asInt(v, kRemindDays); }},
    {"last_reminder", [](Config& c, const json& v) { c.LastReminder = asInt(v, 0); }},
    {"remembered_at", [](Config& c, const json& v) { c.RememberedAt = asInt(v, 0); }},
    {"last_run_time", [](Config& c, const json& v) { c.LastRunTime = asInt(v, 0); }},
    {"last_run_outcome",
     [](Config& c, const json& v) {
       // An outcome that a later version names is no run this one can describe.
       c.LastRunOutcome = outcomeFromKey(asString(v)).value_or(RunOutcome::None);
     }},
    {"last_run_failed", [](Config& c, const json& v) { c.LastRunFailed = asInt(v, 0); }},
    {"last_success", [](Config& c, const json& v) { c.LastSuccess = asInt(v, 0); }},
    {"last_verify_time", [](Config& c, const json& v) { c.LastVerifyTime = asInt(v, 0); }},
    {"last_verify_problems", [](Config& c, const json& v) { c.LastVerifyProblems = asInt(v, 0); }},
    {"auto_verify", [](Config& c, const json& v) { c.AutoVerify = asBool(v, true); }},
    {"confirmed_origins",
     [](Config& c, const json& v) { c.ConfirmedOrigins = asConfirmedOrigins(v); }},
    // The form's own options stay last: decode() tells by their place that one was present.
    {"form_exclude_junk", [](Config& c, const json& v) { c.Form.ExcludeJunk = asBool(v, true); }},
    {"form_skip_hidden", [](Config& c, const json& v) { c.Form.SkipHidden = asBool(v, true); }},
    {"form_delete_stale",
     [](Config& c, const json& v) { c.Form.DeleteStale = asBool(v, false); }},
    {"form_verify_hash", [](Config& c, const json& v) { c.Form.VerifyHash = asBool(v, false); }},
};

// The keys alone, in the form that fieldFor takes. The array is built once from kFields and keeps
// its order, so an index found here can be used in kFields directly.
const std::array<const char*, std::size(kFields)>& fieldKeys() {
  static const auto keys = [] {
    std::array<const char*, std::size(kFields)> k{};
    for (size_t i = 0; i < k.size(); ++i) k[i] = kFields[i].key;
    return k;
  }();
  return keys;
}

}  // namespace

// Returns nullopt when the text is refused as a whole, never a half-filled Config: values read
// before a bad one are dropped with it. Unknown keys do not count as bad.
std::optional<Config> decode(const std::string& text) {
  // Nesting deeper than any real settings file is refused before it can cost memory.
  constexpr int kMaxDepth = 64;
  // Has to run before the parse, which would build the nested values in memory first.
  if (nestsDeeper(text, kMaxDepth)) return std::nullopt;
  json doc;
  try {
    // Throws on text that is not JSON, the empty string included; both end as nullopt.
    doc = json::parse(text);
  } catch (...) {
    return std::nullopt;
  }
  Config cfg;
  // A file without either key predates backups that start by themselves: they stay off.
  cfg.AutoBackup = Schedule::Off;
  // A file that says just null counts as one with no keys: defaults, with automatic backups off.
  if (doc.is_null()) return cfg;
  if (!doc.is_object()) return std::nullopt;
  std::optional<Schedule> schedule;
  // Looked up by name, so that entries may be added to kFields without correcting a number here.
  static const int kScheduleField = fieldFor("auto_backup_schedule", fieldKeys());
  static const int kFirstFormField = fieldFor("form_exclude_junk", fieldKeys());
  bool formSeen = false;
  try {
    for (const auto& [key, value] : doc.items()) {
      int i = fieldFor(key, fieldKeys());
      // Values go straight into cfg in the order of the file, so of two spellings of one key the
      // later one stands.
      if (i >= 0) kFields[i].fill(cfg, value);
      // An unknown key has index -1 and so never counts as a form option.
      formSeen = formSeen || i >= kFirstFormField;
      // A schedule that a later version names leaves "auto_backup" to say on or off.
      if (i == kScheduleField && !value.is_null()) schedule = scheduleFromKey(asString(value));
    }
  } catch (const Invalid&) {
    return std::nullopt;
  }
  // With "auto_backup" true and the schedule "daily" the result is Daily. With a word that
  // scheduleFromKey does not know, `schedule` stays unset and the boolean's PlugIn remains.
  if (schedule) cfg.AutoBackup = *schedule;
  // Earlier versions kept one set of options for both: the view opens as it did.
  if (!formSeen) cfg.Form = {cfg.ExcludeJunk, cfg.SkipHidden, cfg.DeleteStale, cfg.VerifyHash};
  return cfg;
}

// These words are stored in settings files, so changing one makes existing files lose their
// schedule. Off shares the final return with values outside the enum.
const char* scheduleKey(Schedule s) {
  switch (s) {
    case Schedule::PlugIn:
      return "plug_in";
    case Schedule::Hourly:
      return "hourly";
    case Schedule::Daily:
      return "daily";
    case Schedule::Off:
      break;
  }
  return "off";
}

// Compares with what scheduleKey writes, so the two directions cannot drift apart, but a new
// Schedule must be added to this list to be readable. Letter case counts here, unlike in the keys.
std::optional<Schedule> scheduleFromKey(const std::string& key) {
  for (Schedule s : {Schedule::PlugIn, Schedule::Hourly, Schedule::Daily, Schedule::Off}) {
    if (key == scheduleKey(s)) return s;
  }
  return std::nullopt;
}

// None is written as an empty string, the same value that asString makes of null.
const char* outcomeKey(RunOutcome o) {
  switch (o) {
    case RunOutcome::Done:
      return "done";
    case RunOutcome::DoneWithFailures:
      return "done_with_failures";
    case RunOutcome::Cancelled:
      return "cancelled";
    case RunOutcome::Error:
      return "error";
    case RunOutcome::None:
      break;
  }
  return "";
}

// None is in the list so that an empty string is a known outcome; nullopt is left for words that
// match no outcome, which the reader in kFields then turns into None.
std::optional<RunOutcome> outcomeFromKey(const std::string& key) {
  for (RunOutcome o : {RunOutcome::None, RunOutcome::Done, RunOutcome::DoneWithFailures,
                       RunOutcome::Cancelled, RunOutcome::Error}) {
    if (key == outcomeKey(o)) return o;
  }
  return std::nullopt;
}

}  // namespace kelvo::config
