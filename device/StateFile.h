#pragma once
// The emulated foot switch's state file on disk: read at start, saved after every record (its
// text: footswitch/StateFile.h).
#include <string>

#include "footswitch/StateFile.h"

namespace kelvora {

// What a program does with a state file: reads it and saves records into it, or only reads it
// (a program that never writes a record needs no right to write the file or its folder).
enum class StateFileUse { ReadAndSave, ReadOnly };
// Reads and parses the file at `path`; a missing file gives an empty device. For ReadAndSave, a
// file that could not be saved is refused too. Errors start with the path.
StateFileResult LoadStateFile(const std::string& path, StateFileUse use = StateFileUse::ReadAndSave);
// Writes the records safely (WriteFileAtomically): the file holds the old records or the new
// ones, whatever happens. False, with `error` set, when they could not be saved.
bool SaveStateFile(const std::string& path, const StoredRecords& records, std::string* error);

}  // namespace kelvora
