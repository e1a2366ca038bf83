// What the facade's own files share and no caller needs.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A hash of a stored path by its characters, ASCII letters in upper case: paths that
// SameEntryName finds equal hash alike, so an index of hashes can stand in for the names.
uint32_t EntryNameHash(const char* name, size_t length);
