#pragma once

#include <cstddef>
#include <span>

#include "base/error.h"

// The words of each subsystem's error kinds. A text may hold {0}, {1}… for the error's fields,
// {cause} for the words of the error it wraps, {errno} for the reason of its errno, {bytes:N}
// for field N read as a number of bytes, {millis:N} for field N as a time allowed and {list:N}
// for the fields from N on, listed.
namespace kelvo::words {

template <class E>
struct Said {
  E kind;
  const char* text;
};

// True when `table` says every enumerator of E once, in the order of the enumeration.
template <class E, size_t N>
constexpr bool sayAllInOrder(const Said<E> (&table)[N]) {
  if (N != static_cast<size_t>(E::Last) + 1) return false;
  for (size_t i = 0; i < N; ++i) {
    if (table[i].kind != static_cast<E>(i)) return false;
  }
  return true;
}

// The text of one kind; nullptr for a kind no table has.
const char* textOf(base::Kind kind);
// How many kinds an area has (0 for System, whose words are the operations').
int kindCount(base::Area area);

}  // namespace kelvo::words

namespace kelvo::words {

// One area's texts, as the dispatch in textOf reaches them.
struct AreaTexts {
  const char* (*text)(int value);
  int count;
};

template <class E, size_t N>
const char* pick(const Said<E> (&table)[N], int value) {
  return value >= 0 && static_cast<size_t>(value) < N ? table[value].text : nullptr;
}

const char* baseText(int value);
const char* trashText(int value);
const char* cachesText(int value);
const char* configText(int value);
const char* junkText(int value);
const char* rememberText(int value);
const char* backupText(int value);

}  // namespace kelvo::words
