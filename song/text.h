// Zero-terminated CP932 texts: the Shift-JIS rules the titles and menus need,
// and copies that never run past their destination.
#pragma once

// A path of at most 260 bytes and its terminator; every path and every text
// field that may hold one has this size.
#define PATH_SIZE 261

// Removes a lead byte left alone at the end, so a cut never leaves half a
// character. Lead bytes here are 0x80-0x9F and 0xE0-0xFF, wider than CP932's
// 81-9F and E0-FC (lzh/cp932.h) on purpose: 80 and FD-FF are no character of
// CP932, and other Shift-JIS variants lead with them, so a title from any
// maker loses such a stray last byte rather than showing it half-formed.
void DropTrailingLeadByte(char* text);

// Removes every space that is followed by a space or by the end.
void CollapseSpaces(char* text);

// Copies as much of source as fits into size bytes, always terminated.
void CopyText(char* destination, unsigned size, const char* source);

// Appends as much of source as fits into the size bytes of destination.
void AppendText(char* destination, unsigned size, const char* source);

// Byte length of a zero-terminated text.
unsigned TextLength(const char* text);
