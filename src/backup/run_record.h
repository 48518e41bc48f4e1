#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "backup/digest.h"
#include "backup/mirror.h"
#include "backup/record.h"
#include "base/error.h"

// The records a run leaves on the drive: the current backup's, and its history run's.
namespace kelvo::backup {

// What became of a step, as the applier saw it.
enum class StepOutcome : uint8_t { NotReached, Done, Failed };

struct RunRecordInput {
  const Plan& plan;
  int srcRootFd;     // the source's top, open
  int historyFd;     // the destination's history folder, open
  std::string historyShown;
  const std::atomic<uint8_t>* outcomes;  // a StepOutcome for each step of the plan
  std::string run;  // the history run this run kept entries in; "" where it kept none
  bool current = true;  // the current backup's record too, not only the run's
  const StepDigests* digests = nullptr;  // of the files the run copied, by step
};

// Writes the current backup's record anew from the plan (what the drive holds now, as the source
// gave it; where a step was not carried out, the old record's entry) and, when the run kept
// entries in the history, the run's record: those entries as the old record had them, with the
// folders on their way.
base::Error writeRunRecords(const RunRecordInput& in);

// The entry of the record for the step `s`, read from the source folder `dirFd` that holds it
// (link text, attributes); owner and group names from `names`.
class OwnerNames;
EntryRecord recordOfStep(const Step& s, int dirFd, OwnerNames& names);

}  // namespace kelvo::backup
