// Paths that come in wide (the command line, the folder search, the file
// dialog, the temp folder) as the bytes of the ANSI code page that the rest
// of the program opens with, and the program's texts for the wide calls. Only an exact form is
// taken: a best-fit conversion can name another existing file ("Déjà vu.mid" read as "Deja
// vu.mid").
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

// A text that the program shows, for a wide call: its first ansiStart bytes
// are CP932 (the program's own text, a song's), the rest a path's bytes in
// the ANSI code page. A character of the path cut in half at the end (a
// title keeps 63 bytes) is not shown. allCp932 for a text without a path.
const unsigned allCp932 = ~0u;
void WidenShown(const char* text, unsigned ansiStart, WCHAR* wide, int size);

// Where the name part of a full path starts, as the file dialog says it:
// after its last backslash that is not the second byte of a character of
// the ANSI code page.
unsigned NameStart(const char* path);

// Units up to the terminator.
int WideLength(const WCHAR* wide);
