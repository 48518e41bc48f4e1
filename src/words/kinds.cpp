/*
 * Routes an error kind to the table of its area: areaOf() pairs the area's text function with its
 * number of kinds, and textOf() and kindCount() each use one half.
 */
#include "backup/errors.h"
#include "caches/caches.h"
#include "config/config.h"
#include "junk/scan.h"
#include "remember/remember.h"
#include "trash/trash.h"
#include "words/table.h"

namespace kelvo::words {

namespace {

template <class E>
constexpr int countOf() {
  // Needs Last to name the highest value, counted from 0: a Last of 5 means 6 kinds.
  return static_cast<int>(E::Last) + 1;
}

AreaTexts areaOf(base::Area area) {
  switch (area) {
    case base::Area::Base:
      return {baseText, countOf<base::ErrorKind>()};
    case base::Area::Trash:
      return {trashText, countOf<trash::ErrorKind>()};
    case base::Area::Caches:
      return {cachesText, countOf<caches::ErrorKind>()};
    case base::Area::Config:
      return {configText, countOf<config::ErrorKind>()};
    case base::Area::Junk:
      return {junkText, countOf<junk::ErrorKind>()};
    case base::Area::Remember:
      return {rememberText, countOf<remember::ErrorKind>()};
    case base::Area::Backup:
      return {backupText, countOf<backup::ErrorKind>()};
    // These two have no table, so textOf() returns null for them and kindCount() returns 0.
    case base::Area::None:
    case base::Area::System:
      break;
  }
  return {nullptr, 0};
}

}  // namespace

const char* textOf(base::Kind kind) {
  AreaTexts a = areaOf(kind.area);
  return a.text ? a.text(kind.value) : nullptr;
}

int kindCount(base::Area area) {
  return areaOf(area).count;
}

}  // namespace kelvo::words
