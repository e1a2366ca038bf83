// Paths that come in wide (the command line, the folder search, the file
// dialog, the temp folder) as the CP932 bytes that the rest of the program
// opens with. Only an exact form is taken: a best-fit conversion can name
// another existing file ("Déjà vu.mid" read as "Deja vu.mid").
#pragma once

#include "platform/win32.h"
#include "song/text.h"

// Converts `units` wide units (all up to the terminator when -1) into text,
// size bytes with the terminator. 1 when every character has an exact CP932
// form that converts back to the same wide text and the whole fits; else 0
// and text is "".
int NarrowExact(const WCHAR* wide, int units, char* text, int size);

// A path of at most size - 1 bytes: its exact form, else the exact form of
// its short form (which only an existing file has), with the file's own name
// kept where it is exact and fits. 0 when neither fits, and path is "".
int NarrowPath(const WCHAR* wide, char* path, int size = PATH_SIZE);

// A CP932 path, or the program's own CP932 text, for a wide call; cut to
// size units with the terminator.
void WidenPath(const char* path, WCHAR* wide, int size);
void WidenText(const char* text, WCHAR* wide, int size);

// Units up to the terminator.
int WideLength(const WCHAR* wide);
