// The test programs' wire format: texts travel as the lowercase hex of their CP932 bytes,
// printed as "key hex" lines on stdout, and come in as they are or as hex after "x:".
// Texts that CP932 cannot write travel as the hex of their UTF-8 bytes ("u:" coming in).
#pragma once

#include <windows.h>

// Prints "key hex" and a line end, and flushes: the harness reads lines as they come.
void PrintHex(const char* key, const char* bytes, int length);

// Decodes hex digits (either case) into out, zero-terminated; the length, or -1 on a bad
// digit, an odd count or more than size - 1 bytes. out may lie over the text that holds
// the hex, at its start or before: a byte is written only after its digits are read.
int DecodeHex(const char* hex, char* out, int size);

// A text argument into out (size bytes, zero-terminated); 0 on a bad or long text.
int TextArgument(const char* arg, char* out, int size);

// A whole argument as a number (decimal, or 0x hex); 0 if anything is left over.
int NumberArgument(const char* arg, long* out);

// A text argument as wide text: "u:" and the hex of its UTF-8 bytes, or any form that
// TextArgument takes, read in the ANSI code page; 0 on a bad or long text.
int WideArgument(const char* arg, WCHAR* out, int size);

// Prints "key hex" of a wide text's UTF-8 bytes.
void PrintWideHex(const char* key, const WCHAR* text, int length);
