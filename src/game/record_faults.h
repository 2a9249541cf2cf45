#pragma once
// Why the record could not be stored, in the words the record submenu's last line gives.

#include <span>

struct RecordFaultCause {
  int error;          // the value a failed write of the record gives (an errno value, mostly)
  const char* words;  // what the line says in its brackets
};

// The value for a record that is there but could not be read at start: no errno value.
inline constexpr int kRecordUnreadable = -1;

// One row for each value that has words of its own; a value in no row reads as
// kOtherWriteFault.
std::span<const RecordFaultCause> record_fault_causes();
inline constexpr const char* kOtherWriteFault = "書き込みエラー";

// The words for error (not 0).
const char* record_fault_words(int error);
