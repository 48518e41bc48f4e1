// The lexical path functions, on any two paths: the cleaning rule's promises, and how join,
// parent, base, rel, below and isInside fit together.
#include "base/path.h"
#include "fuzz_support.h"

using namespace kelvo;
namespace path = base::path;

namespace {

void checkClean(const std::string& c) {
  fuzz::check(!c.empty(), "clean is never empty");
  fuzz::check(path::clean(c) == c, "clean is idempotent");
  fuzz::check(c.find("//") == std::string::npos, "no repeated separator");
  fuzz::check(c == "/" || !c.ends_with("/"), "no trailing separator");
  // Only a lone "." may remain; a name such as ".cache" passes, since each pattern needs a slash
  // beside the dot.
  fuzz::check(c == "." || (c.find("/./") == std::string::npos && !c.starts_with("./") &&
                           !c.ends_with("/.")),
              "no . element");
  // "/.." and "/../a" fail, but "/..a" is an ordinary name: its fourth character is not a slash.
  fuzz::check(!c.starts_with("/..") || (c.size() > 3 && c[3] != '/'), "nothing above /");
}

void checkSplit(const std::string& c) {
  if (c == "/" || c == ".") return;
  std::string p = path::parent(c), b = path::base(c);
  fuzz::check(b.find('/') == std::string::npos, "base is one element");
  fuzz::check(path::clean(p) == p, "parent is clean");
  if (b != "..") fuzz::check(path::join(p, b) == c, "parent and base join to the path");
}

void checkRel(const std::string& from, const std::string& target) {
  auto r = path::rel(from, target);
  if (!r) return;
  // From "/a/b", a result of "../c" must join and clean to "/a/c".
  fuzz::check(path::join(from, *r) == path::clean(target), "rel leads from `from` to `target`");
}

void checkInside(const std::string& inner, const std::string& outer) {
  if (!path::isInside(inner, outer)) return;
  fuzz::check(inner != outer, "a path is not inside itself");
  // Every path but "/" itself lies below "/", relative ones too.
  fuzz::check(outer == "/" || inner.starts_with(outer + "/"), "inside means below");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // The cut is at the first NUL; later ones stay in the second path. Without one, the second path
  // is empty.
  std::vector<std::string> in = fuzz::parts(fuzz::bytes(data, size), 2);
  const std::string& a = in[0];
  const std::string& b = in.size() > 1 ? in[1] : std::string();
  std::string ca = path::clean(a), cb = path::clean(b);
  checkClean(ca);
  checkClean(cb);
  checkSplit(ca);
  std::string joined = path::join(a, b);
  if (a.empty() || b.empty()) {
    // With one side empty, a + b is just the other side. Two empty sides must join to "", although
    // clean itself never returns an empty text.
    fuzz::check(joined == (a.empty() && b.empty() ? "" : path::clean(a + b)), "join of one");
  } else {
    fuzz::check(joined == path::clean(a + "/" + b), "join is clean(a/b)");
  }
  checkRel(ca, cb);
  checkInside(ca, cb);
  if (auto absolute = path::abs(a)) {
    fuzz::check(path::isAbs(*absolute) && path::clean(*absolute) == *absolute, "abs is clean");
  }
  // below is held to join only for a clean absolute folder and a clean relative path; the ".."
  // test also leaves out names like "..a".
  if (path::isAbs(ca) && !b.empty() && !path::isAbs(b) && path::clean(b) == b &&
      !b.starts_with("..") && b != ".") {
    std::string under = path::below(ca, b);
    fuzz::check(under == path::join(ca, b), "below is join");
    // For "/a" and "x/y" the whole is "/a/x/y", so relStart must give 3; for "/" it must give 1.
    fuzz::check(under.substr(path::relStart(ca)) == b, "relStart finds the relative part");
  }
  return 0;
}
