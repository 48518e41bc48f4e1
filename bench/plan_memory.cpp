// Plans a mirror of SRC into DST and prints the number of steps, so that /usr/bin/time -v can
// tell the peak memory of a plan of that size.
#include <cstdio>

#include "backup/mirror.h"
#include "words/say.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: plan_memory SRC DST\n");
    return 1;
  }
  kelvo::backup::Options o;
  o.Src = argv[1];
  o.Dst = argv[2];
  kelvo::backup::PlanResult r = kelvo::backup::MakePlan(o);
  if (r.err) {
    std::fprintf(stderr, "%s\n", kelvo::words::say(r.err).c_str());
    return 1;
  }
  std::printf("%zu\n", r.plan->Steps.size());
  return 0;
}
